// Fuzz entry for the previews that cameras embed in their files: the
// record from the file, then the browser's thumbnail and preview and the
// largest preview. Every input must give a picture, none, or KsEx.
#include "FuzzEnvironment.h"
#include "FuzzFiles.h"

#include "core/KsEx.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsEmbeddedPreview.h"
#include "color/KsColorProfile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (64u << 20))
        return 0;
    ksFuzzSetUpParsers();
    const QString path = ksFuzzWriteNamedFile(data, size);
    KsMetadata record;
    if (path.isEmpty() || !ksFuzzLoadRecord(path, record))
        return 0;
    const KsColorProfileRef profile = KsColorProfile::sRGB();
    for (int side : {160, 1920}) {
        try {
            loadEmbeddedPreview(record, path, side, profile);
        } catch (const KsEx&) {
        }
    }
    try {
        loadLargePreview(record, path, 4096, profile);
    } catch (const KsEx&) {
    }
    return 0;
}
