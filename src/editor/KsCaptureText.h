#pragma once

#include <QString>

class KsMetadata;

// The short capture texts of the editor's panels, from an image's
// metadata. Numbers are fixed-point with one decimal; an item that is not
// set gives a "?" where the text says so, else it reads as 0.
//
// ksApertureText: "f/2.8", or "f/?".
// ksShutterText: "1/250" for times up to a quarter second, "0.3s" or
//   "2.0s" above, "? sec" when not set.
// ksExposureCompText: "+0.7", "-1.0"; not set gives "+0.0".
// ksIsoText: "ISO400", or "ISO?".
// ksFocalLengthText: "24.0mm"; not set reads 0 and gives "0.0mm".
// ksLensSubtitle: focal length, aperture and focus distance, as in
//   "24.0mm f/2.8 3.0m", with "?mm", " f/?", " ?m" for missing values and
//   " inf" for a distance at infinity.
QString ksApertureText(const KsMetadata& metadata);
QString ksShutterText(const KsMetadata& metadata);
QString ksExposureCompText(const KsMetadata& metadata);
QString ksIsoText(const KsMetadata& metadata);
QString ksFocalLengthText(const KsMetadata& metadata);
QString ksLensSubtitle(const KsMetadata& metadata);
