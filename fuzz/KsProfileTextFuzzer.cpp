// Fuzz entry for the profile text that image settings carry (a compressed
// record in Base64, from any program that wrote the XMP): the text is
// read as a light-source profile under the limit the settings use, and as
// a sensor profile. Every input must read or throw KsEx.
#include "core/KsEx.h"
#include "processing/profiles/KsIllumProfile.h"
#include "processing/profiles/KsProfileText.h"
#include "processing/profiles/KsSensorProfile.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (4u << 20))
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    try {
        KsIllumProfile profile;
        ksProfileFromText(text, QStringLiteral("IllumProfile"), profile, int64_t(1) << 20);
        ksProfileToText(profile);
    } catch (const KsEx&) {
    }
    try {
        KsSensorProfile profile;
        ksProfileFromText(text, QStringLiteral("SensorProfile"), profile);
    } catch (const KsEx&) {
    }
    return 0;
}
