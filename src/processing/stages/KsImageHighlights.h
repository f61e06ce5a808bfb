#pragma once

#include "core/KsRefPtr.h"
#include "pixel/KsChunkyData.h"

class KsHighlightRecovery;
class KsRawRaster;
class KsReadLocker;
class KsSensorProfile;
class KsStatus;

// The image-side highlight recovery of a raw image: level 0 of the raw
// raster (the raw planes' size) is linearised row by row through the
// active sensor profile, with the raster's green balance as the fallback
// gain and offset, into the output as three runs of R, G1 and B per row
// (G2 dropped); the state takes 0.93 x the profile's clip levels, its
// gains are set again, and the red and blue samples are recentred onto
// green before the whole-image recovery runs with the status. lock is the
// caller's hold of the image under which the raster is read.
void ksRecoverImageHighlights(KsHighlightRecovery& state, KsRawRaster& raw, const KsSensorProfile& profile,
                              KsRefPtr<KsChunkyData>& out, KsReadLocker& lock, KsStatus* status);
