#include "formats/parsers/KsMakernoteReader.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsCanonIFD.h"
#include "formats/parsers/KsCasioIFD.h"
#include "formats/parsers/KsLeica2IFD.h"
#include "formats/parsers/KsLeica4IFD.h"
#include "formats/parsers/KsMinoltaIFD.h"
#include "formats/parsers/KsNikonIFD.h"
#include "formats/parsers/KsOlympusIFD.h"
#include "formats/parsers/KsPentaxIFD.h"
#include "formats/parsers/KsSonyIFD.h"
#include "formats/parsers/KsTiffIFD.h"
#include "io/KsByteStream.h"

namespace {

struct Layout
{
    int64_t ifdPos = -1;  // absolute
    int64_t base = -1;    // absolute; offsets inside count from it
    int byteOrder = -1;   // -1: the parent's
};

int orderMark(const QByteArray& b, int at)
{
    if (b.mid(at, 2) == "II")
        return 1;
    if (b.mid(at, 2) == "MM")
        return 0;
    return -1;
}

Layout layoutFor(const QByteArray& head, int64_t start, int64_t parentBase)
{
    Layout l;
    l.ifdPos = start;
    l.base = parentBase;
    if (head.startsWith(QByteArray("Nikon\0\2", 7)) && head.size() >= 18) {
        l.base = start + 10;
        l.byteOrder = orderMark(head, 10);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(head.constData()) + 14;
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
    } else if (head.startsWith(QByteArray("QVC\0", 4))) {
        l.ifdPos = start + 6;
    } else if (head.startsWith("LEICA")) {
        l.ifdPos = start + 8;
        if (head.mid(5, 3) == QByteArray("\0\0\0", 3))
            l.base = start;
    }
    return l;
}

} // namespace

void KsMakernoteReader::read(const KsTiffContext& parent, const KsTiffEntry& entry, KsMetadata& md)
{
    KsByteStream& s = *parent.stream;
    QByteArray head(int(qMin<uint64_t>(entry.count, 32)), '\0');
    if (head.size() < 8)
        return;
    s.seek(entry.valuePos);
    s.read(head.data(), uint32_t(head.size()));
    const Layout l = layoutFor(head, entry.valuePos, parent.base);
    KsTiffContext context = parent;
    context.base = l.base;
    if (l.byteOrder >= 0)
        context.byteOrder = l.byteOrder;
    context.depth = parent.depth + 1;
    // The older Casio layout, without a header, uses the preview's tag
    // numbers for other values: its directory takes another name.
    const bool qvc = head.startsWith(QByteArray("QVC\0", 4));
    const KsTiffIFD ifd(context, l.ifdPos, qvc ? QStringLiteral("CasioQVC") : QStringLiteral("MakerNote"));
    dispatch(md.tiff.Make.valueOr(QString()).trimmed(), ifd, md);
}

void KsMakernoteReader::dispatch(const QString& make, const KsTiffIFD& ifd, KsMetadata& md)
{
    const QString upper = make.toUpper();
    if (upper.startsWith("CANON"))
        KsCanonIFD::read(ifd, md);
    else if (upper.startsWith("NIKON"))
        KsNikonIFD::read(ifd, md);
    else if (upper.startsWith("SONY"))
        KsSonyIFD::read(ifd, md);
    else if (upper.startsWith("MINOLTA") || upper.startsWith("KONICA"))
        KsMinoltaIFD::read(ifd, md);
    else if (upper.startsWith("OLYMPUS") || upper.startsWith("OM DIGITAL"))
        KsOlympusIFD::read(ifd, md);
    else if (upper.startsWith("PENTAX") || upper.startsWith("RICOH IMAGING") || upper.startsWith("ASAHI"))
        KsPentaxIFD::read(ifd, md);
    else if (upper.startsWith("CASIO") && ifd.name() == QLatin1String("CasioQVC"))
        KsCasioIFD::read(ifd, md);
    else if (upper.startsWith("LEICA")) {
        if (ifd.find(0x3405))
            KsLeica4IFD::read(ifd, md);
        else
            KsLeica2IFD::read(ifd, md);
    }
}
