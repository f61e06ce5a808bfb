#include "formats/metadata/KsFormatDetection.h"

#include "io/KsByteStream.h"

#include <cstring>

namespace {

const int kHeaderBytes = 16;

bool isTiffHeader(const char* head)
{
    return std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0;
}

KsFileFormat findFormat(const QString& name)
{
    for (const KsFileFormat& format : ksTiffParserFormats())
        if (format.name == name)
            return format;
    return KsFileFormat();
}

} // namespace

KsFileFormat detectFileFormat(KsByteStream& stream, const QString& suffix)
{
    Q_UNUSED(suffix);
    stream.rewind();
    if (stream.size() < kHeaderBytes)
        return KsFileFormat();
    char head[kHeaderBytes];
    stream.read(head, kHeaderBytes);
    stream.rewind();
    // A CR2 file is a TIFF whose header continues with "CR", version 2.
    if (isTiffHeader(head) && head[8] == 'C' && head[9] == 'R' && head[10] == 2)
        return findFormat("CR2");
    // Phase One raw files open with a doubled byte-order mark.
    if (std::memcmp(head, "IIII", 4) == 0 || std::memcmp(head, "MMMM", 4) == 0)
        return findFormat("IIQ");
    return KsFileFormat();
}
