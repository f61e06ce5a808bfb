#pragma once

#include "color/KsColorProfile.h"

#include <QByteArray>
#include <array>
#include <lcms2.h>

using Triple = std::array<double, 3>;
using Matrix3 = std::array<double, 9>;

// The ICC bytes of a profile as Little CMS serialises it, asked of Little
// CMS directly (the reference for what saveToMemory writes).
QByteArray iccBytesOf(const KsColorProfile& profile);
// What KsColorProfile::saveToMemory writes into a fresh memory stream.
QByteArray savedBytesOf(const KsColorProfile& profile);

// Converts one colour from the profile to D50 XYZ (or from XYZ/Lab as the
// profile's space says) with a floating-point Little CMS transform.
Triple toXYZ(const KsColorProfile& profile, const Triple& value, int lcmsIntent = INTENT_RELATIVE_COLORIMETRIC);

// RGB-to-XYZ matrix of a space given as xy chromaticities, adapted to the
// ICC D50 white with the Bradford transform.
Matrix3 rgbToXYZD50(double wx, double wy, double rx, double ry, double gx, double gy, double bx,
                    double by);
Triple transformed(const Matrix3& m, const Triple& v);

// The ICC profile connection white, and Bradford adaptation between whites.
constexpr Triple kIccD50{0.9642, 1.0, 0.8249};
Matrix3 bradfordAdaptation(const Triple& from, const Triple& to);
Triple xyToXYZ(double x, double y);

// CIE L*a*b* to XYZ relative to the ICC D50 white.
Triple labToXYZD50(const Triple& lab);

// The path of a sample file, or an empty string when it is missing.
QString samplePath(const QString& relative);

#include <ostream>

// Shows Qt strings as text in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
