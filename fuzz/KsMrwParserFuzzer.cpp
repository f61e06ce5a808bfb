// Fuzz entry for the MRW container parser over outside bytes.
#include "ParserFuzzing.h"
#include "formats/parsers/KsMrwParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ksFuzzParser<KsMrwParser>(data, size);
}
