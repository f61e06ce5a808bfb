// Fuzz entry for the JPEG container parser over outside bytes.
#include "ParserFuzzing.h"
#include "formats/parsers/KsJpegParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ksFuzzParser<KsJpegParser>(data, size);
}
