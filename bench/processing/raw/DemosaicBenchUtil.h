#pragma once

// Shared pieces of the demosaicing benchmarks: Bayer descriptors, mosaics
// of linear RGB planes, the tiled runs of the Bayer engines as the
// demosaic stage drives it, and LibRaw's dcraw_emu on a DNG of the same
// mosaic for reference.

#include "pixel/KsPlanarData.h"
#include "pixel/KsRawInfo.h"
#include "processing/raw/KsRGGBEngine2.h"

#include <QString>

#include <vector>

namespace demosaicbench
{
using Plane = KsRefPtr<KsPlanarData>;

// Red at (phase / 2, phase % 2) of the 2 x 2 cell.
KsRawInfo bayerPhase(int phase);
// The four raw planes of a three-plane linear image (even size).
Plane mosaicOf(const Plane& image, const KsRawInfo& info);
// Linear sRGB (D50-adapted) on 0..256 to XYZ on 0..1.
KsMatrix srgbToXYZ();
// Demosaics the raw planes in tiles of the given full-size side, each
// read with its source margin (samples beyond the planes repeat the edge),
// on `threads` threads. The result has twice the planes' size.
Plane demosaicTiled(const Plane& raw, const KsRawInfo& info, int mode, int tile, int threads);
// The same with the first Bayer engine at the given quality.
Plane demosaicTiledFirst(const Plane& raw, const KsRawInfo& info, int mode, int tile, int threads);
// Writes the mosaic as a 14-bit DNG (black 512, white 16383) with the
// tests' DNG fixture.
bool writeDng(const QString& path, const Plane& raw, const KsRawInfo& info);
// dcraw_emu -q 3 -4 -T -o 0 -r 1 1 1 1 -c 0 on the file: true when it
// ran. -c 0 keeps LibRaw from raising its white point to the data maximum
// (by default it does so above 75 % of it), which would brighten photos
// without clipped highlights and spoil the comparison.
bool runDcrawAhd(const QString& dng);
// Its 16-bit TIFF output read back on the 0..256 scale (empty when
// missing).
Plane readDcrawTiff(const QString& tiff);
bool haveDcrawEmu();
// 8-bit RGB of a TIFF or JPEG as three float planes (0..255).
Plane loadPhoto(const QString& path);
// 2 x 2 box means, to an even size.
Plane reduce(const Plane& src);
// sRGB 0..255 to linear 0..256, per sample and per image.
float toLinear(float v8);
Plane linearOf(const Plane& srgb);
} // namespace demosaicbench
