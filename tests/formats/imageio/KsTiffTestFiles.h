#pragma once

#include "formats/imageio/KsScanlineFormat.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// Helpers of the TIFF tests: files written with libtiff from a table of
// layouts, hand-made directories for hostile files, and reading a whole
// file through the TIFF reader.
namespace TiffTest {

// One layout of a fixture written with libtiff. Sample s of pixel (x, y)
// holds the fraction level(x, y, s) of its type's range.
struct Layout
{
    const char* name;
    uint16_t photometric;
    uint16_t bits;
    uint16_t sampleFormat; // 1 unsigned, 2 signed, 3 floating point
    uint16_t samples;
    uint16_t extraSamples; // of them, after the colour channels
    bool planar;
    uint32_t rowsPerStrip;
    uint16_t compression = 1;
    int width = 7;
    int height = 11;
};

// Fractions 0 to 1 in tenths; both ends occur in every fixture of at
// least 3 x 3 pixels, and every plane has its own pattern.
double level(int x, int y, int s);

// Writes the fixture; false when libtiff refuses.
bool writeFixture(const Layout& layout, const QString& path);

// What the reader should deliver for sample s of pixel (x, y): the stored
// code for 8 and 16 bits (signed ones in offset form), the fraction times
// 256 for wider samples.
double expected(const Layout& layout, int x, int y, int s);

// One directory entry of a hand-made little-endian TIFF. Values that do
// not fit the entry are stored after the directory.
struct Entry
{
    uint16_t tag;
    uint16_t type; // 3 SHORT, 4 LONG
    std::vector<uint32_t> values;
};
// The header, one directory, its out-of-line values, then the data.
QByteArray handMadeTiff(std::vector<Entry> entries, const QByteArray& data = QByteArray());
bool writeBytes(const QString& path, const QByteArray& bytes);

// Opens the file, reads every row and closes it. The error message, or an
// empty string when everything was read. Images above 64 MiB keep only
// their last row.
QString readAll(const QString& path, KsScanlineFormat& format, std::vector<uint8_t>& pixels);

// Sample i of a delivered image as a number.
double sampleAt(const KsScanlineFormat& format, const std::vector<uint8_t>& pixels, size_t i);

} // namespace TiffTest
