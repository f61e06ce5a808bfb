/*
 * Turns a maker-note entry into a directory and passes it to the reader of the camera's make. The
 * make comes from the metadata, so the TIFF Make must be stored before read() is called. From the
 * note's first bytes a layout is derived (directory position, offset base, byte order), checked
 * against the note's bounds and merged into a copy of the parent's context, from which the
 * directory is built. A note of an unknown make, or one that fails a check here, is skipped
 * without an error.
 */
#include "formats/parsers/KsMakernoteReader.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsCanonIFD.h"
#include "formats/parsers/KsCasioIFD.h"
#include "formats/parsers/KsFujifilmIFD.h"
#include "formats/parsers/KsLeica2IFD.h"
#include "formats/parsers/KsLeica4IFD.h"
#include "formats/parsers/KsMinoltaIFD.h"
#include "formats/parsers/KsNikonIFD.h"
#include "formats/parsers/KsOlympusIFD.h"
#include "formats/parsers/KsPentaxIFD.h"
#include "formats/parsers/KsSonyIFD.h"
#include "formats/parsers/KsTiffIFD.h"
#include "io/KsByteStream.h"

#include <cmath>

namespace {

struct Layout
{
    int64_t ifdPos = -1;  // absolute
    int64_t base = -1;    // absolute; offsets inside count from it
    int byteOrder = -1;   // -1: the parent's
};

// Gives 1 for little-endian, 0 for big-endian and -1 for neither, the values a context's byteOrder
// takes. mid() returns fewer bytes when the header ends early, so a short header yields -1 instead
// of a read past its end.
int orderMark(const QByteArray& b, int at)
{
    if (b.mid(at, 2) == "II")
        return 1;
    if (b.mid(at, 2) == "MM")
        return 0;
    return -1;
}

// Starts from the headerless case, a directory at the note's first byte with offsets counted from
// the parent's base; each branch changes only what its header makes different. Literals holding a
// NUL are given an explicit length, because as plain C strings they would end at that NUL.
Layout layoutFor(const QByteArray& head, int64_t start, int64_t parentBase)
{
    Layout l;
    l.ifdPos = start;
    l.base = parentBase;
    // This note embeds a TIFF header at byte 10: the order mark there, the directory offset in
    // bytes 14 to 17, hence the 18 bytes needed. With the note at 1000 and a stored offset of 8,
    // the base is 1010 and the directory starts at 1018.
    if (head.startsWith(QByteArray("Nikon\0\2", 7)) && head.size() >= 18) {
        l.base = start + 10;
        l.byteOrder = orderMark(head, 10);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(head.constData()) + 14;
        // The top byte is widened to unsigned before its shift, since a value of 128 or more moved
        // up 24 bits would not fit a signed int.
        const uint32_t off = l.byteOrder == 1 ? uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)
                                              : uint32_t(uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
        l.ifdPos = l.base + off;
    } else if (head.startsWith(QByteArray("Nikon\0\1", 7))) {
        l.ifdPos = start + 8;
    } else if (head.startsWith("SONY DSC ") || head.startsWith("SONY CAM ")) {
        l.ifdPos = start + 12;
    } else if (head.startsWith(QByteArray("OLYMPUS\0", 8))) {
        l.base = start;
        l.byteOrder = orderMark(head, 8);
        l.ifdPos = start + 12;
    } else if (head.startsWith(QByteArray("OLYMP\0", 6)) || head.startsWith(QByteArray("EPSON\0", 6))) {
        l.ifdPos = start + 8;
    } else if (head.startsWith(QByteArray("AOC\0", 4))) {
        l.byteOrder = orderMark(head, 4);
        l.ifdPos = start + 6;
    } else if (head.startsWith(QByteArray("PENTAX \0", 8))) {
        l.base = start;
        l.byteOrder = orderMark(head, 8);
        l.ifdPos = start + 10;
    } else if (head.startsWith("FUJIFILM") && head.size() >= 12) {
        // Little-endian whatever the file's order; the directory's offset
        // (at byte 8) and every offset inside count from the note's start.
        l.base = start;
        l.byteOrder = 1;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(head.constData()) + 8;
        l.ifdPos = start + int64_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
    } else if (head.startsWith(QByteArray("QVC\0", 4))) {
        l.ifdPos = start + 6;
    } else if (head.startsWith("LEICA")) {
        l.ifdPos = start + 8;
        // Three zero bytes after the name mean that offsets count from the note's start; with
        // anything else there the parent's base stays.
        if (head.mid(5, 3) == QByteArray("\0\0\0", 3))
            l.base = start;
    }
    return l;
}

// The makes whose maker notes we read; every other make's note is only
// kept as bytes (the record's stored maker note).
enum class Reader { None, Canon, Nikon, Sony, Minolta, Olympus, Pentax, Casio, Leica, Fujifilm };

// Matches upper-cased prefixes, so "Nikon" and "NIKON CORPORATION" choose the same reader.
Reader readerFor(const QString& make)
{
    const QString upper = make.toUpper();
    if (upper.startsWith("CANON"))
        return Reader::Canon;
    if (upper.startsWith("NIKON"))
        return Reader::Nikon;
    if (upper.startsWith("SONY"))
        return Reader::Sony;
    if (upper.startsWith("MINOLTA") || upper.startsWith("KONICA"))
        return Reader::Minolta;
    if (upper.startsWith("OLYMPUS") || upper.startsWith("OM DIGITAL"))
        return Reader::Olympus;
    if (upper.startsWith("PENTAX") || upper.startsWith("RICOH IMAGING") || upper.startsWith("ASAHI"))
        return Reader::Pentax;
    if (upper.startsWith("CASIO"))
        return Reader::Casio;
    if (upper.startsWith("LEICA"))
        return Reader::Leica;
    if (upper.startsWith("FUJIFILM"))
        return Reader::Fujifilm;
    return Reader::None;
}

// True when the bytes at the layout's directory position look like a TIFF
// directory that lies inside the maker note: a plausible entry count whose
// entries end within the note, the first of a known value type. Notes of
// other layouts (a maker's own record format, or a header we do not know)
// fail this and are not walked.
bool holdsDirectory(KsByteStream& s, const Layout& l, int byteOrder, int64_t noteEnd)
{
    // The smallest directory is a two-byte count plus one 12-byte entry. The position may come
    // from an offset stored in the file, so it is checked before the seek.
    if (l.ifdPos < 0 || l.ifdPos + 2 + 12 > noteEnd)
        return false;
    s.setByteOrder(byteOrder);
    s.seek(l.ifdPos);
    const uint32_t count = s.getUInt16();
    // With 100 bytes from the directory's start to the note's end, 98 remain for entries, so a
    // count of 8 (96 bytes) passes and 9 fails. The link to a next directory is not required to
    // fit.
    if (count == 0 || int64_t(count) * 12 > noteEnd - l.ifdPos - 2)
        return false;
    // Skips the first entry's tag to reach its type.
    s.getUInt16();
    return KsTiffIFD::typeSize(s.getUInt16()) > 0;
}

} // namespace

void KsMakernoteReader::read(const KsTiffContext& parent, const KsTiffEntry& entry, KsMetadata& md)
{
    const QString make = md.tiff.Make.valueOr(QString()).trimmed();
    const Reader reader = readerFor(make);
    if (reader == Reader::None)
        return;
    KsByteStream& s = *parent.stream;
    // The minimum is taken in 64 bits before narrowing, so a huge count cannot turn into a
    // negative size.
    QByteArray head(int(qMin<uint64_t>(entry.count, 32)), '\0');
    if (head.size() < 8)
        return;
    s.seek(entry.valuePos);
    s.read(head.data(), uint32_t(head.size()));
    // The older Casio layout, without a header, uses the preview's tag
    // numbers for other values: its directory takes another name. Only
    // the "QVC" layout is read.
    const bool qvc = head.startsWith(QByteArray("QVC\0", 4));
    if (reader == Reader::Casio && !qvc)
        return;
    const Layout l = layoutFor(head, entry.valuePos, parent.base);
    KsTiffContext context = parent;
    context.base = l.base;
    if (l.byteOrder >= 0)
        context.byteOrder = l.byteOrder;
    context.depth = parent.depth + 1;
    // The byte order must be settled by now, because the entry count and type are read with it; in
    // the wrong order a count of 8 would read as 2048.
    if (!holdsDirectory(s, l, context.byteOrder, entry.valuePos + int64_t(entry.count)))
        return;
    // The directory's name carries the layout on to dispatch(), which tests it for Casio.
    const KsTiffIFD ifd(context, l.ifdPos, qvc ? QStringLiteral("CasioQVC") : QStringLiteral("MakerNote"));
    dispatch(make, ifd, md);
}

// Neighbouring scale values lie at least about 20 percent apart, so the 2 percent windows never
// overlap and at most one value matches. 126 is within 2.5 of 125 and becomes 125; 110 is outside
// the windows of both 100 and 125 and stays 110.
int KsMakernoteReader::nominalIso(double speed)
{
    static const int kNominal[] = {25,     32,     40,     50,     64,     80,     100,     125,    160,   200,
                                   250,    320,    400,    500,    640,    800,    1000,    1250,   1600,  2000,
                                   2500,   3200,   4000,   5000,   6400,   8000,   10000,   12800,  16000, 20000,
                                   25600,  32000,  40000,  51200,  64000,  80000,  102400,  128000, 160000,
                                   204800, 256000, 320000, 409600, 512000, 640000, 819200, 1024000};
    for (int nominal : kNominal)
        if (std::fabs(speed - nominal) <= 0.02 * nominal)
            return nominal;
    return int(std::lround(speed));
}

void KsMakernoteReader::dispatch(const QString& make, const KsTiffIFD& ifd, KsMetadata& md)
{
    switch (readerFor(make)) {
    case Reader::Canon: KsCanonIFD::read(ifd, md); break;
    case Reader::Nikon: KsNikonIFD::read(ifd, md); break;
    case Reader::Sony: KsSonyIFD::read(ifd, md); break;
    case Reader::Minolta: KsMinoltaIFD::read(ifd, md); break;
    case Reader::Olympus: KsOlympusIFD::read(ifd, md); break;
    case Reader::Pentax: KsPentaxIFD::read(ifd, md); break;
    case Reader::Fujifilm: KsFujifilmIFD::read(ifd, md); break;
    case Reader::Casio:
        if (ifd.name() == QLatin1String("CasioQVC"))
            KsCasioIFD::read(ifd, md);
        break;
    case Reader::Leica:
        // Both Leica readers share one make, so the presence of this tag decides between them.
        if (ifd.find(0x3405))
            KsLeica4IFD::read(ifd, md);
        else
            KsLeica2IFD::read(ifd, md);
        break;
    case Reader::None: break;
    }
}
