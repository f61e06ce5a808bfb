/*
 * Reads the ISO speed, the preview position and the lens key from one maker-note directory. The
 * lens key comes last because read() returns early when the lens block is missing or shorter than
 * two bytes; where its numbers lie depends on the camera model, then on the block's size.
 */
#include "formats/parsers/KsPentaxIFD.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsMakernoteReader.h"
#include "formats/parsers/KsPreviewRecord.h"
#include "formats/parsers/KsTiffIFD.h"

#include <cmath>

namespace {

bool oldModel(const QString& model)
{
    return model.startsWith(QLatin1String("*ist")) || model.startsWith(QLatin1String("GX-1"))
        || model.startsWith(QLatin1String("K100")) || model.startsWith(QLatin1String("K110D"));
}

int byteAt(const QByteArray& b, int i) { return i < b.size() ? uint8_t(b[i]) : 0; }

// The ISO tag (0x0014): codes 3 to 39 in third stops from ISO 50 (6 is
// ISO 100), or the speed itself for the full stops from 50 to 3200. The
// half-stop codes from 258 on are left out. The EXIF value outranks it.
void readIso(const KsTiffIFD& ifd, KsMetadata& md)
{
    uint32_t code = 0;
    if (!ifd.getUInt(0x0014, code))
        return;
    // Code 9 passes 100 x 2^1 = 200 to nominalIso. The other branch takes 50 times a power of two:
    // 400 / 50 = 8 passes since 8 & 7 is 0, while 300 / 50 = 6 fails since 6 & 5 is 4.
    int iso = 0;
    if (code >= 3 && code <= 39)
        iso = KsMakernoteReader::nominalIso(100.0 * std::pow(2.0, (double(code) - 6.0) / 3.0));
    else if (code >= 50 && code <= 3200 && (code % 50) == 0 && ((code / 50) & (code / 50 - 1)) == 0)
        iso = int(code);
    if (iso > 0)
        md.exif.ISOSpeedRatings.set(KsMeta_exif::ISOInfo(iso, 0, 0), 0);
}

} // namespace

void KsPentaxIFD::read(const KsTiffIFD& ifd, KsMetadata& md)
{
    readIso(ifd, md);
    KsPreviewRecord::addFromTags(ifd, 0x0004, 0x0003, QStringLiteral("PentaxPreview"),
                                 KsPreviewRecord::MakernotePreview, md);
    QByteArray b;
    if (!ifd.getBytes(0x0207, b) || b.size() < 2)
        return;
    const QString model = md.tiff.Model.valueOr(QString()).section(QLatin1Char(0x20), -1);
    const QString fullModel = md.tiff.Model.valueOr(QString());
    int first = 0;
    int number = 0;
    // The last word alone misses a model name with a space in it, so the text after the maker's
    // name is tried too.
    if (oldModel(model) || oldModel(fullModel.section(QLatin1String("PENTAX "), -1))) {
        first = byteAt(b, 0);
        number = byteAt(b, 1);
    } else if (b.size() == 80 || b.size() == 128) {
        first = byteAt(b, 1);
        number = byteAt(b, 4) * 256 + byteAt(b, 5);
    } else if (b.size() == 90 || b.size() == 91) {
        first = byteAt(b, 1);
        number = byteAt(b, 3) * 256 + byteAt(b, 4);
    } else {
        // A block of two or three bytes still gets here; byteAt supplies 0 for the missing ones.
        first = byteAt(b, 0);
        number = byteAt(b, 2) * 256 + byteAt(b, 3);
    }
    // Only the low four bits of the first byte count: 0x13 with the number bytes 1 and 4 gives "3
    // 260".
    md.aux.LensID.set(QStringLiteral("%1 %2").arg(first & 0x0f).arg(number), 1);
}
