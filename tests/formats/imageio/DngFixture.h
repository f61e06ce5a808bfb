#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

// Writes a small uncompressed DNG with libtiff: one sample per photosite,
// 16 bits, the given value at each photosite. With cfa set it is a 2 x 2
// mosaic whose pattern names the library colours (0 red, 1 green, 2 blue)
// row by row; otherwise a one-sample LinearRaw (monochrome) image.
struct DngFixture
{
    int width = 64;
    int height = 48;
    bool cfa = true;
    uint8_t pattern[4] = {0, 1, 1, 2};
    int black = 512;
    int white = 16383;
    int samplesPerPixel = 1;
    // Lay the file out as cameras do: IFD0 a small RGB preview, the raw
    // image in its first sub-directory ("IFD0.0").
    bool rawInSubIfd = false;
    // The preview's size and pixels (8-bit sRGB, stored as JPEG); unset,
    // it is an uncompressed 8 x 8 mid grey.
    int previewWidth = 8;
    int previewHeight = 8;
    std::function<void(int row, int column, uint8_t rgb[3])> previewValue;
    // Written as AsShotNeutral into IFD0 when the first is positive.
    float asShotNeutral[3] = {0.0f, 0.0f, 0.0f};
    // Written as ColorMatrix1 (XYZ to camera) with CalibrationIlluminant1
    // D65 into IFD0 when any entry is not 0.
    float colorMatrix1[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Written as the TIFF/EP ISOSpeedRatings tag into IFD0 when positive.
    int iso = 0;
    // Written as DefaultScale when not (1, 1): photosites that the image
    // stretches to square pixels, horizontally by the first over the second.
    float defaultScale[2] = {1.0f, 1.0f};
    // Written as DefaultCropOrigin (the first two) and DefaultCropSize (the
    // last two) when the size is not 0.
    float defaultCrop[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::function<uint16_t(int row, int column, int sample)> value;
    // The Make and Model tags.
    std::string make = "Sorvane";
    std::string model = "Test Mosaic";

    bool write(const QString& path) const;
    // The same file as a stand-in for a Canon CR2: Canon's make and model
    // and the CR2 marker after the TIFF header (over the first photosites),
    // so that it loads as a CR2 record, a raw whose settings go into a
    // sidecar. Its photosites are not meant to decode.
    bool writeAsCr2(const QString& path) const;
};
