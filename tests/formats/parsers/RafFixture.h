#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

// Writes a small RAF file: the header, an embedded JPEG whose Exif names
// the camera, the raw directory with the sensor size (and, for an X-Trans
// camera, its colour layout), and a raw data section in the layout of
// newer cameras (a TIFF header pointing to Fujifilm's raw directory) with
// unpacked little-endian samples. LibRaw decodes such a file.
struct RafFixture
{
    int width = 64;
    int height = 48;
    int bitDepth = 14;
    QString make = QStringLiteral("FUJIFILM");
    QString model = QStringLiteral("X-A5");
    // Colours (0 red, 1 green, 2 blue) of the top-left 6 x 6 photosites;
    // written only when xtrans is set.
    bool xtrans = false;
    int layout[6][6] = {};
    std::function<uint16_t(int row, int column)> value = [](int r, int c) {
        return uint16_t(100 + (c * 7 + r * 13) % 3000);
    };

    // Byte offsets in the file of what build() wrote.
    static constexpr int rawDirectoryField = 92; // offset, then length
    static constexpr int rawDataField = 100;     // offset, then length
    int rawDirectoryOffset = 0;
    int rawDataOffset = 0;
    int fujiDirectoryOffset = 0; // inside the raw data section
    int samplesOffset = 0;       // of the first sample, in the file

    QByteArray build();
    bool write(const QString& path);
    bool write(const QString& path, const QByteArray& bytes) const;
};

// Big-endian 32-bit write into a byte array.
void rafPutUInt32(QByteArray& bytes, int at, uint32_t value);
