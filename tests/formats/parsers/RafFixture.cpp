/*
 * Builds a small Fujifilm RAF file in memory: a fixed header, a JPEG with Exif data, a big-endian
 * raw directory, and a TIFF-like section that ends in the samples. build() makes the parts first
 * and joins them last, since the header holds their offsets and sizes. It also leaves the key
 * offsets in the fixture's fields, which are therefore valid only after a build. Bytes altered
 * with rafPutUInt32 can then go to disk through the second write().
 */
#include "RafFixture.h"

#include <QFile>

namespace
{
void put16(QByteArray& b, uint16_t v, bool big)
{
    if (big) {
        b.append(char(v >> 8));
        b.append(char(v & 0xff));
    } else {
        b.append(char(v & 0xff));
        b.append(char(v >> 8));
    }
}

void put32(QByteArray& b, uint32_t v, bool big)
{
    if (big) {
        put16(b, uint16_t(v >> 16), true);
        put16(b, uint16_t(v & 0xffff), true);
    } else {
        put16(b, uint16_t(v & 0xffff), false);
        put16(b, uint16_t(v >> 16), false);
    }
}

// A JPEG holding only an Exif segment whose IFD0 has Make and Model.
QByteArray exifJpeg(const QString& make, const QString& model)
{
    // The closing NUL is part of a TIFF ASCII value and is counted in its size.
    const QByteArray mk = make.toLatin1() + '\0', md = model.toLatin1() + '\0';
    QByteArray tiff("II*\0", 4);
    put32(tiff, 8, false);
    put16(tiff, 2, false);
    // Header 8, entry count 2, two entries of 12 and the next offset 4 give 38, where Make starts;
    // Model follows directly, at 47 for a Make of 9 bytes.
    const uint32_t strings = 8 + 2 + 2 * 12 + 4;
    put16(tiff, 271, false);
    put16(tiff, 2, false);
    put32(tiff, uint32_t(mk.size()), false);
    put32(tiff, strings, false);
    put16(tiff, 272, false);
    put16(tiff, 2, false);
    put32(tiff, uint32_t(md.size()), false);
    put32(tiff, strings + uint32_t(mk.size()), false);
    put32(tiff, 0, false);
    tiff += mk + md;
    const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray jpeg("\xff\xd8\xff\xe1", 4);
    // A JPEG segment length is big-endian and counts its own two bytes but not the marker,
    // whatever the byte order of the TIFF inside.
    put16(jpeg, uint16_t(app1.size() + 2), true);
    return jpeg + app1 + QByteArray("\xff\xd9", 2);
}

void entry(QByteArray& b, uint16_t tag, uint32_t value)
{
    put16(b, tag, true);
    put16(b, 4, true); // LONG
    put32(b, 1, true);
    put32(b, value, true);
}
} // namespace

// Overwrites four existing bytes, highest first, without moving what follows.
void rafPutUInt32(QByteArray& bytes, int at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
}

QByteArray RafFixture::build()
{
    const QByteArray jpeg = exifJpeg(make, model);

    QByteArray directory;
    // Must equal the number of records appended below, the layout record being the optional
    // fourth.
    const int records = xtrans ? 4 : 3;
    put32(directory, uint32_t(records), true);
    put16(directory, 0x100, true);
    put16(directory, 4, true);
    // Height comes before width in these records.
    put16(directory, uint16_t(height), true);
    put16(directory, uint16_t(width), true);
    put16(directory, 0x121, true);
    put16(directory, 4, true);
    put16(directory, uint16_t(height), true);
    put16(directory, uint16_t(width), true);
    put16(directory, 0x130, true); // not a rotated (SuperCCD) layout
    put16(directory, 4, true);
    directory.append(QByteArray("\0\x08\0\0", 4));
    if (xtrans) { // stored last photosite first
        put16(directory, 0x131, true);
        put16(directory, 36, true);
        // Runs from layout[5][5] down to layout[0][0].
        for (int i = 35; i >= 0; --i)
            directory.append(char(layout[i / 6][i % 6]));
    }

    QByteArray samples;
    // Samples are little-endian and take two bytes each whatever bitDepth is, though the
    // directories around them are big-endian.
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            put16(samples, value(r, c), false);
    QByteArray section("MM\0*", 4);
    put32(section, 8, true);
    // Offsets in here count from the start of the section: 8 + 2 + 12 + 4 puts the second
    // directory at 26, and its five entries put the samples at 92.
    const int fujiIfd = 8 + 2 + 12 + 4;
    put16(section, 1, true);
    entry(section, 0xF000, uint32_t(fujiIfd));
    put32(section, 0, true);
    const int dataAt = fujiIfd + 2 + 5 * 12 + 4;
    put16(section, 5, true);
    entry(section, 0xF001, uint32_t(width));
    entry(section, 0xF002, uint32_t(height));
    entry(section, 0xF003, uint32_t(bitDepth));
    entry(section, 0xF007, uint32_t(dataAt));
    entry(section, 0xF008, uint32_t(samples.size()));
    put32(section, 0, true);
    section += samples;

    QByteArray file("FUJIFILMCCD-RAW 0201FF129502", 28);
    // Cut or padded to exactly 32 bytes, so that the offset table always starts at 84.
    file += model.toLatin1().leftJustified(32, '\0', true);
    file += QByteArray("0100", 4) + QByteArray(20, '\0');
    const int jpegAt = 128;
    rawDirectoryOffset = jpegAt + jpeg.size();
    rawDataOffset = rawDirectoryOffset + directory.size();
    fujiDirectoryOffset = fujiIfd;
    // Counted from the start of the file, unlike fujiDirectoryOffset, which is relative to the
    // section.
    samplesOffset = rawDataOffset + dataAt;
    put32(file, uint32_t(jpegAt), true);
    put32(file, uint32_t(jpeg.size()), true);
    put32(file, uint32_t(rawDirectoryOffset), true);
    put32(file, uint32_t(directory.size()), true);
    put32(file, uint32_t(rawDataOffset), true);
    put32(file, uint32_t(section.size()), true);
    file = file.leftJustified(jpegAt, '\0');
    return file + jpeg + directory + section;
}

// Builds afresh, so the offset fields are updated too.
bool RafFixture::write(const QString& path) { return write(path, build()); }

bool RafFixture::write(const QString& path, const QByteArray& bytes) const
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
