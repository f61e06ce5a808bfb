/*
 * Steps through a block of image resources and hands the data of five known ids to the metadata
 * record. readPhotoshopResources() checks the header and length before applyResource() sees the
 * data, and catches its KsEx so that the next resource is still read. The flags switch the IPTC,
 * digest and thumbnail resources; the two rights resources are taken whatever the flags say.
 */
#include "formats/parsers/KsPhotoshopResources.h"

#include "core/KsEx.h"
#include "formats/metadata/KsIptcIim.h"
#include "formats/metadata/KsMetadata.h"

#include <QTextCodec>

namespace {

uint32_t bigEndian(const QByteArray& b, int at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | uint8_t(b[at + i]);
    return v;
}

void applyResource(int id, const QByteArray& data, KsMetadata& md, int flags)
{
    if (id == 0x0404 && (flags & KsPhotoshopIptc)) {
        QStringList errors;
        readIptcIim(data, KsIimTargets(md.iptcCore, md.dc, md.photoshop, md.xmpBasic, &errors));
        for (const QString& e : errors)
            md.addError(e);
    } else if (id == 0x0425 && (flags & KsPhotoshopDigest)) {
        md.photoshop.StoredIPTCDigest.set(QString::fromLatin1(data.toHex()), 1);
    } else if (id == 0x040C && (flags & KsPhotoshopThumbnail) && data.size() > 28) {
        const QByteArray jpeg = data.mid(28);
        if (uint8_t(jpeg[0]) == 0xFF && uint8_t(jpeg[1]) == 0xD8)
            md.photoshop.Thumbnail.set(jpeg, 1);
    } else if (id == 0x040A && data.size() == 1) {
        // A zero byte sets nothing, so the mark stays unset rather than false.
        if (data[0] != 0)
            md.xmpRights.Marked.set(true, 1);
    } else if (id == 0x040B && data.size() > 1) {
        QTextCodec* local = QTextCodec::codecForLocale();
        QString text = local ? local->toUnicode(data) : QString::fromLatin1(data);
        md.xmpRights.WebStatement.set(text.left(text.indexOf(QChar(0)) < 0 ? text.size() : text.indexOf(QChar(0))), 1);
    }
}

} // namespace

void readPhotoshopResources(const QByteArray& block, KsMetadata& md, int flags)
{
    int pos = 0;
    const int size = block.size();
    // The smallest header is 12 bytes: signature 4, id 2, empty name 2, size 4.
    while (pos + 12 <= size) {
        if (!block.mid(pos, 4).startsWith("8BIM"))
            break;
        const int id = int(bigEndian(block, pos + 4, 2));
        const int nameLength = uint8_t(block[pos + 6]);
        // An empty name takes 2 bytes, a name of 3 takes 4 and a name of 4 takes 6.
        const int nameBytes = (nameLength + 2) & ~1; // length byte and text, padded to even
        const int sizeAt = pos + 6 + nameBytes;
        if (sizeAt + 4 > size)
            break;
        const uint32_t length = bigEndian(block, sizeAt, 4);
        const int dataAt = sizeAt + 4;
        // The check above leaves dataAt no larger than size, so the difference cannot wrap when
        // made unsigned.
        if (length > uint32_t(size - dataAt)) {
            md.addError(QStringLiteral("Photoshop resource 0x%1 is cut short").arg(id, 4, 16, QChar('0')));
            break;
        }
        try {
            applyResource(id, block.mid(dataAt, int(length)), md, flags);
        } catch (const KsEx& e) {
            md.addError(e.message());
        }
        // Odd data is padded: a length of 5 moves on by 6. At the block's end this can pass size
        // by one, which ends the loop.
        pos = dataAt + int((length + 1) & ~1u);
    }
}
