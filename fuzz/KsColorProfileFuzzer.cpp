// Fuzz entry for loading ICC bytes from outside (images, host peers):
// every input must either load or throw KsEx, and a loaded profile must
// answer every query.
#include "core/KsEx.h"
#include "color/KsColorProfile.h"

#include <cstddef>
#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > std::numeric_limits<unsigned>::max())
        return 0;
    KsColorProfile profile;
    try {
        profile.loadFromMemory(data, static_cast<unsigned>(size));
    } catch (const KsEx&) {
        return 0;
    }
    profile.description();
    profile.makeAndModel();
    profile.deviceClassName();
    profile.colorSpaceName();
    profile.channelCount();
    for (int intent = 0; intent < 4; ++intent) {
        profile.supportsInputIntent(intent);
        profile.supportsOutputIntent(intent);
        profile.canProof(intent);
    }
    return 0;
}
