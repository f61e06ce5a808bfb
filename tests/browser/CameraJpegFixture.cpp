/*
 * Assembles camera-style JPEG files byte by byte. The put functions append little-endian numbers,
 * fixtureEntry combines them into directory entries, and the Exif and XMP builders wrap their
 * bodies with app1. The finished segments are then spliced into an encoded picture by
 * fixtureCameraJpeg. Two byte orders meet here: the TIFF data is little-endian, while JPEG segment
 * lengths are big-endian.
 */
#include "CameraJpegFixture.h"

#include "browser/KsCachedPreview.h"

#include <cstdint>

void fixturePut16(QByteArray& b, int v)
{
    b.append(char(v & 255));
    b.append(char((v >> 8) & 255));
}

void fixturePut32(QByteArray& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 255));
}

// Two bytes each for tag and type and four each for count and value make 12. A 16-bit value also
// fits this form, because little-endian order puts its two bytes first in the value field,
// followed by zeros.
void fixtureEntry(QByteArray& b, int tag, int type, uint32_t count, uint32_t value)
{
    fixturePut16(b, tag);
    fixturePut16(b, type);
    fixturePut32(b, count);
    fixturePut32(b, value);
}

namespace {

// The length counts its own two bytes but not the marker: a signature of 6 and a body of 92 give
// 100, written 00 64. It has 16 bits, so signature and body together must not exceed 65533 bytes.
QByteArray app1(const QByteArray& signature, const QByteArray& body)
{
    QByteArray segment("\xFF\xE1", 2);
    const int length = 2 + signature.size() + body.size();
    segment.append(char((length >> 8) & 255));
    segment.append(char(length & 255));
    segment.append(signature);
    segment.append(body);
    return segment;
}

} // namespace

// Colors change in steps of a few pixels; the pixel at (70, 30) gets red 10 + 6 = 16, green 10 and
// blue 6.
QImage fixturePhoto(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgb((x / 7 + y / 5) & 255, (y / 3) & 255, (x / 11) & 255);
    }
    return image;
}

QByteArray fixtureJpeg(const QImage& image)
{
    KsCachedPreview encoder;
    encoder.setImage(image, KsColorProfile::sRGB());
    return encoder.encodedImage();
}

QByteArray fixtureExifSegment(const QByteArray& thumbnail, int orientation)
{
    // The explicit length keeps the zero byte, at which a plain C string would end.
    QByteArray tiff("II*\0", 4);
    fixturePut32(tiff, 8);
    fixturePut16(tiff, 1); // IFD0 at 8
    fixtureEntry(tiff, 0x0112, 3, 1, uint32_t(orientation));
    // Offsets count from the start of the TIFF header, not of the segment. IFD0 takes 18 bytes
    // from 8, so IFD1 starts at 26.
    fixturePut32(tiff, 8 + 2 + 12 + 4); // IFD1 next
    fixturePut16(tiff, 3);
    // IFD1 has a count, three entries and a zero next offset: 26 + 2 + 36 + 4 = 68, exactly where
    // the thumbnail is appended. Adding an entry to either directory moves these offsets.
    const uint32_t thumbOffset = 26 + 2 + 3 * 12 + 4;
    fixtureEntry(tiff, 0x0103, 3, 1, 6);
    fixtureEntry(tiff, 0x0201, 4, 1, thumbOffset);
    fixtureEntry(tiff, 0x0202, 4, 1, uint32_t(thumbnail.size()));
    fixturePut32(tiff, 0);
    tiff.append(thumbnail);
    return app1(QByteArray("Exif\0\0", 6), tiff);
}

QByteArray fixtureXmpSegment(int rating)
{
    const QByteArray packet = QByteArray("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                         "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                                         "xmp:Rating=\"")
        + QByteArray::number(rating) + QByteArray("\"/></rdf:RDF></x:xmpmeta>");
    return app1(QByteArray("http://ns.adobe.com/xap/1.0/\0", 29), packet);
}

// The first two bytes are the SOI marker, which must stay in front. Several segments can be passed
// joined together and keep their order.
QByteArray fixtureCameraJpeg(const QByteArray& main, const QByteArray& segments)
{
    return main.left(2) + segments + main.mid(2);
}
