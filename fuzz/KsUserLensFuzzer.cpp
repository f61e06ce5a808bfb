// Fuzz entry for the user's lens files (lens names and aliases, which
// users edit by hand): the bytes are both files, which are read afresh and
// matched against a camera. Every input must read or be passed over.
#include "FuzzFiles.h"

#include "core/KsEx.h"
#include "formats/lensdb/KsUserLens.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (16u << 20))
        return 0;
    static const bool folder = [] {
        setLensDataFolder(ksFuzzFolder());
        return true;
    }();
    (void)folder;
    if (ksFuzzWriteFile(QStringLiteral("user_lenses.txt"), data, size).isEmpty()
        || ksFuzzWriteFile(QStringLiteral("lens_aliases.txt"), data, size).isEmpty())
        return 0;
    unloadLensLists();
    try {
        const KsUserLens probe(QStringLiteral("Canon"), QStringLiteral("Canon EOS 5D"), QStringLiteral("123"),
                               QStringLiteral("EF 50mm f/1.8"));
        for (const KsUserLens& entry : loadUserLenses())
            entry.matches(probe);
        for (const KsUserLens& entry : loadLensAliases())
            entry.matches(probe);
    } catch (const KsEx&) {
    }
    return 0;
}
