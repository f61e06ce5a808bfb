// Fuzz entry for the raw decoder's own reading of a file's layout: the TIFF
// directories that declare the raw data (and their checks), the place of
// the first directory, and the end of a CRW heap, over outside bytes.
#include "core/KsEx.h"
#include "formats/parsers/KsCrwHeapCheck.h"
#include "formats/parsers/KsTiffRawCheck.h"
#include "formats/parsers/KsTiffRawData.h"
#include "io/KsMemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (64u << 20))
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    ksCrwLacksItsEnd(stream);
    ksTiffFirstDirectoryPastEnd(stream);
    // The raw data where real files keep it: after the header, and at the
    // first strip or tile list that a directory names.
    for (int64_t offset : {int64_t(8), int64_t(1536), int64_t(size / 2)}) {
        KsTiffRawData layout;
        if (!ksFindTiffRawData(stream, offset, layout))
            continue;
        KsTiffRawView view;
        view.fileSize = int64_t(size);
        view.rawWidth = layout.width;
        view.rawHeight = layout.height;
        view.dng = true;
        try {
            ksCheckTiffRawData(layout, view, QStringLiteral("fuzz.dng"));
        } catch (const KsEx&) {
        }
    }
    return 0;
}
