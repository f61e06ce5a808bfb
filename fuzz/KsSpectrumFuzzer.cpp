// Fuzz entry for stored spectra (chart patches, light sources): every
// input must read or throw KsEx, and a read spectrum must give its colour.
#include "StreamFuzzing.h"

#include "pixel/KsSpectrum.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KsSpectrum spectrum;
    if (ksFuzzReadStream(data, size, [&](KsByteStream& stream) { spectrum.read(stream); })) {
        spectrum.toLabD50();
        KsMemoryStream out;
        spectrum.write(out);
    }
    return 0;
}
