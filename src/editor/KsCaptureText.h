#pragma once

#include <QString>

class KsMetadata;

// Short texts of an image's capture data, for the exposure line of the
// adjustment tree and the subtitles of the exposure, noise and lens pages.
// Numbers are fixed-point with one decimal unless said otherwise.

// "f/2.8"; "f/?" without an f-number.
QString ksApertureText(const KsMetadata& metadata);
// "1/250" for times below a quarter second (and a hair), "0.3s" from
// there on; "? sec" without an exposure time.
QString ksShutterText(const KsMetadata& metadata);
// "+0.7", "-1.3"; an unset value reads 0 and gives "+0.0".
QString ksExposureCompText(const KsMetadata& metadata);
// "ISO200" from the first ISO value; "ISO?" without one.
QString ksIsoText(const KsMetadata& metadata);
// "24.0mm"; an unset focal length reads 0 and gives "0.0mm".
QString ksFocalLengthText(const KsMetadata& metadata);
// Focal length, f-number and focus distance: "24.0mm f/2.8 3.0m", with "?"
// for what is unknown and "inf" for an infinite or undefined distance.
QString ksLensSubtitle(const KsMetadata& metadata);
