// Fuzz entry for the CRW (CIFF) container parser over outside bytes.
#include "ParserFuzzing.h"
#include "formats/parsers/KsCrwParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ksFuzzParser<KsCrwParser>(data, size);
}
