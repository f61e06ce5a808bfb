// Fuzz entry for the previews that cameras embed in their files: the
// record from the file, then the browser's thumbnail and preview and the
// largest preview. Every input must give a picture, none, or KsEx.
#include "FuzzEnvironment.h"
#include "FuzzFiles.h"
#include "FuzzSuffixes.h"

#include "core/KsEx.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsEmbeddedPreview.h"
#include "processing/color/KsColorProfile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (64u << 20))
        return 0;
    ksFuzzSetUpParsers();
    if (size < 1)
        return 0;
    const QString name = QStringLiteral("input.") + QLatin1String(ksFuzzSuffix(data[0]));
    const QString path = ksFuzzWriteFile(name, data + 1, size - 1);
    if (path.isEmpty())
        return 0;
    KsMetadata record;
    try {
        record.load(path, 0);
    } catch (const KsEx&) {
        return 0;
    }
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
