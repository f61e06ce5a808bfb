// Fuzz entry for the RAF container parser over outside bytes.
#include "ParserFuzzing.h"
#include "formats/parsers/KsRafParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ksFuzzParser<KsRafParser>(data, size);
}
