// Fuzz entry for the TIFF container parser (TIFF, BigTIFF and the TIFF-based
// raw families) over outside bytes.
#include "ParserFuzzing.h"
#include "formats/parsers/KsTiffParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ksFuzzParser<KsTiffParser>(data, size);
}
