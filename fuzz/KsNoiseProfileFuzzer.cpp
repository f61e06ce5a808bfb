// Fuzz entry for stored noise profiles (inside sensor profiles and the
// trained noise presets): every input must read or throw KsEx, and a read
// profile must write again.
#include "StreamFuzzing.h"

#include "processing/profiles/KsNoiseProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KsRefPtr<KsNoiseProfile> profile(new KsNoiseProfile);
    if (ksFuzzReadStream(data, size, [&](KsByteStream& stream) { profile->read(stream, true); })) {
        KsMemoryStream out;
        profile->write(out, true);
    }
    return 0;
}
