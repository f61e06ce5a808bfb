#pragma once

#include "processing/profiles/KsProfileDataSet.h"

// The fits over several shots of one chart, in the order the profile
// builders run them. Each reads the targets the one before left.

// Per-channel clip points from the way the brightest patch grows less
// than the darkest between shots; stored in every set and returned with
// alpha 256. Fewer than two sets give 256 everywhere.
KsPixel ksEstimateClipPoints(const KsProfileDataSetList& sets);
// True when, between a set i and the reference set k, the brightest patch
// of a channel grew markedly less than the darkest (values of that one
// channel).
bool ksShowsClipping(float darkK, float brightK, float darkI, float brightI);
// A single set's clip point of one channel, from how the patches near the
// channel's maximum compare with darker ones; 256 when none shows.
float ksEstimateClipPoint(const KsProfileDataSet& set, int channel);
KsPixel ksEstimateClipPoints(const KsProfileDataSet& set);

// Fits exp(a dx + b dy + c r^2) to the flat fields and multiplies every
// reference by it into the targets. Without flat fields nothing changes.
void ksFitFalloff(const KsProfileDataSetList& sets);
// Multipliers from the neutral patches, the smallest 1; returns the green
// one. Throws KsEx when no set has a neutral patch.
float ksEstimateWhiteBalance(const KsProfileDataSetList& sets, float whiteBalance[3]);
void ksFitExposures(const KsProfileDataSetList& sets, const float whiteBalance[3]);
// One glare level for all sets, added to the targets. Without usable
// patches the glare stays 0.
void ksFitGlare(const KsProfileDataSetList& sets, const float whiteBalance[3]);
// The 3 x 3 matrix from white-balanced linearized values to targets (row i
// gives output i); with the anchor its rows sum to 1. Throws KsEx when no
// set has a usable patch.
KsMatrix ksFitColorMatrix(const KsProfileDataSetList& sets, const float whiteBalance[3], bool anchor);
