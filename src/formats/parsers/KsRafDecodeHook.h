#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class KsRaster;
class KsReadLocker;
class KsStatus;

// One RAF mosaic as the raw decoder left it: one sample per photosite of
// the visible image, with the decoder's levels and colour layout.
class KsRafMosaic
{
public:
    virtual ~KsRafMosaic();

    virtual int width() const = 0;
    virtual int height() const = 0;
    // The decoder found a 6 x 6 X-Trans layout.
    virtual bool isXTrans() const = 0;
    // Colour (0 red, 1 green, 2 blue) of photosite (row, column) of an
    // X-Trans layout.
    virtual int xtransColor(int row, int column) const = 0;
    // Black of a colour, and the white level.
    virtual uint16_t black(int color) const = 0;
    virtual uint16_t maximum() const = 0;
    // The width samples of a row (0 <= row < height()): into scratch, which
    // must hold width() samples, or straight from the decoder's buffer.
    virtual const uint16_t* sampleRow(int row, uint16_t* scratch) const = 0;
};

// Decoding raw data into rasters (the decoder driver over LibRaw's
// wrapper) belongs to the image readers above the parsers. Their
// registration (ksRegisterImageIO, called at start-up) installs its use
// for RAF files here, so that the RAF parser decodes the raw data it has
// checked without knowing that layer.
struct KsRafDecodeHook
{
    // Decodes a Bayer RAF straight into the level-0 tiles of a raw raster
    // (four 16-bit channels a cell, one per plane), which it sizes to half
    // the sensor in each direction and marks complete, and describes: a
    // type-0 2 x 2 pattern, channel maxima 255.933 (alpha 256), green
    // balance (1, 0). False when the status cancelled.
    std::function<bool(const QString& path, KsRaster& raw, KsStatus* status, KsReadLocker& lock)> decodeBayer;
    // Decodes the file's mosaic; null when the status cancelled.
    std::function<std::unique_ptr<KsRafMosaic>(const QString& path, KsStatus* status)> decodeMosaic;
};

// Install before any RAF raw data is read; read without a lock. The
// image readers install it at start-up (ksRegisterImageIO, from
// ksRegisterLowerLibraries).
void ksSetRafDecodeHook(const KsRafDecodeHook& hook);
// The installed decoder; empty functions while none is installed.
const KsRafDecodeHook& ksRafDecodeHook();
