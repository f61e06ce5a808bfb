/*
 * Turns a number into a static string by table lookup, so the caller has nothing to free.
 */
#include "bridge/protocol/KsbColorSpace.h"

const char* ksbColorSpaceName(int32_t colorSpace)
{
    static const char* const names[] = {"sRGB",          "AdobeRGB",    "BruceRGB",     "CIERGB",  "ColorMatchRGB",
                                        "ProPhotoRGB",   "WideGamutRGB", "EciRGB",      "Grayscale", "GrayscaleLinear"};
    // The sign is tested first, so -1 is never used as an index.
    return colorSpace >= 0 && colorSpace < int32_t(sizeof(names) / sizeof(names[0])) ? names[colorSpace] : "";
}
