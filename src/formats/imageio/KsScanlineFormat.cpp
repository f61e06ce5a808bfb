/*
 * Works out the size of a row in memory and chooses the colour profile that goes with an opened
 * file.
 */
#include "formats/imageio/KsScanlineFormat.h"

int KsScanlineFormat::scanlineBytes() const { return format.bytesPerSample() * format.samplesPerPixel() * width; }

KsColorProfileRef KsScanlineFormat::fileProfile() const
{
    if (profile && profile->isValid())
        return profile;
    // The name must equal a profile's description exactly; one that matches none of the list ends
    // in null, just as an empty name does.
    if (builtinProfile.isEmpty())
        return KsColorProfileRef();
    const KsColorProfileRef builtins[] = {
        KsColorProfile::sRGB(),          KsColorProfile::adobeRGB(),         KsColorProfile::proPhotoRGB(),
        KsColorProfile::wideGamutRGB(),  KsColorProfile::grayscaleGamma22(), KsColorProfile::grayscaleLinear(),
        KsColorProfile::sRGBLinear(),    KsColorProfile::proPhotoLinearRGB(),
    };
    for (const KsColorProfileRef& p : builtins)
        if (p->description() == builtinProfile)
            return p;
    return KsColorProfileRef();
}
