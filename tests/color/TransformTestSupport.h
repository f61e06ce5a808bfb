#pragma once

#include "color/KsColorProfile.h"

#include <QString>
#include <array>
#include <lcms2.h>
#include <vector>

using Lab = std::array<double, 3>;

// A CMYK output profile made in memory: table-based (AToB0 and BToA0
// lookup tables over a simple ink model through sRGB), so that it also
// serves as a profile whose curves are not a matrix and gamma.
KsColorProfileRef syntheticCmykProfile();
// An RGB display profile made in memory of lookup tables only (AToB and
// BToA over sRGB, no colorants or curves), as a profile of tables stands.
KsColorProfileRef syntheticRgbTableProfile();
// A matrix-and-curve RGB profile with sRGB's primaries whose curves lift
// black to 2% of white, so that black point compensation moves it.
KsColorProfileRef blackScaledRgbProfile();
// The SWOP CMYK profile embedded in a sample JPEG, or null when the
// sample is missing.
KsColorProfileRef sampleCmykProfile();
// A profile read from a file, or null when the file is missing.
KsColorProfileRef fileProfile(const QString& path);

// Little CMS float conversion of values in the profile's own float
// encoding (RGB and gray 0..1, CMYK 0..100, Lab as L*a*b*) to D50 L*a*b*.
std::vector<Lab> profileToLab(const KsColorProfile& profile, int lcmsFormat, const std::vector<float>& values,
                              int count);
// Little CMS float transform of internal linear RGB (0..1) into the
// profile, with the transform flags of the program.
std::vector<float> internalToProfile(const KsColorProfile& profile, int lcmsFormat, const std::vector<float>& rgb,
                                     int count, int intent);

double deltaE2000(const Lab& a, const Lab& b);

// Little CMS float transform of profile values (its own float encoding)
// into internal linear RGB (0..1), with the transform flags of the program.
std::vector<float> profileToInternal(const KsColorProfile& profile, int lcmsFormat, const std::vector<float>& values,
                                     int count, int intent);
