// Fuzz entry for light-source profile files, which users receive: every
// file must load or throw KsEx, and a loaded profile must write again.
#include "FuzzFiles.h"

#include "core/KsEx.h"
#include "io/KsMemoryStream.h"
#include "processing/profiles/KsIllumProfile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (16u << 20))
        return 0;
    const QString path = ksFuzzWriteFile(QStringLiteral("light.colorprof"), data, size);
    if (path.isEmpty())
        return 0;
    KsIllumProfile profile;
    try {
        profile.loadFile(path, true);
    } catch (const KsEx&) {
        return 0;
    }
    KsMemoryStream out;
    profile.write(out, true);
    return 0;
}
