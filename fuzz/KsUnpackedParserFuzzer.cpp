// Fuzz entry for the unpacked phone-raw parser over outside bytes.
#include "ParserFuzzing.h"
#include "formats/parsers/KsUnpackedParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ksFuzzParser<KsUnpackedParser>(data, size);
}
