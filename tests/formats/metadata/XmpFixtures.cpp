/*
 * Writes a small JPEG and a small TIFF to disk and reads single tags back through the exiftool
 * program. Qt encodes the JPEG, while the TIFF is appended piece by piece with little-endian
 * helpers, so its offsets hold only as long as the order of the appends does.
 */
#include "XmpFixtures.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

void writeJpegFixture(const QString& path)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(qRgb(200, 120, 40));
    ASSERT_TRUE(image.save(path, "JPEG", 90));
}

namespace {

void put16(QByteArray& b, int v)
{
    b.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}

void put32(QByteArray& b, uint32_t v)
{
    put16(b, int(v & 0xffff));
    put16(b, int(v >> 16));
}

// Appends one 12-byte directory entry. A SHORT needs no padding of its own, as little-endian order
// puts its low bytes first: 2 is stored as 02 00 00 00.
void entry(QByteArray& b, int tag, int type, uint32_t count, uint32_t value)
{
    put16(b, tag);
    put16(b, type);
    put32(b, count);
    put32(b, value);
}

} // namespace

void writeTiffFixture(const QString& path)
{
    // Header, four pixel bytes at offset 8, then IFD0 at offset 12.
    QByteArray b("II*\0", 4);
    put32(b, 12);
    b.append("\x10\x40\x80\xf0", 4);
    const int entries = 9;
    // The count must equal the number of entry calls below, and TIFF wants the tags in ascending
    // order.
    put16(b, entries);
    entry(b, 256, 3, 1, 2);   // ImageWidth
    entry(b, 257, 3, 1, 2);   // ImageLength
    entry(b, 258, 3, 1, 8);   // BitsPerSample
    entry(b, 259, 3, 1, 1);   // Compression: none
    entry(b, 262, 3, 1, 1);   // Photometric: black is zero
    entry(b, 273, 4, 1, 8);   // StripOffsets
    entry(b, 277, 3, 1, 1);   // SamplesPerPixel
    entry(b, 278, 3, 1, 2);   // RowsPerStrip
    entry(b, 279, 4, 1, 4);   // StripByteCounts
    put32(b, 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b);
}

bool haveExiftool()
{
    return !QStandardPaths::findExecutable("exiftool").isEmpty();
}

QString exiftoolValue(const QString& path, const QString& tag)
{
    if (!haveExiftool())
        return QString();
    QProcess p;
    p.start("exiftool", {"-s3", "-" + tag, path});
    // A run that exceeds 30 seconds counts as a failure.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
