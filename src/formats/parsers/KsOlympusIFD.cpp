#include "formats/parsers/KsOlympusIFD.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsTiffIFD.h"

#include "core/KsEx.h"

namespace {

QString lensKey(const QByteArray& b)
{
    // Bytes 1, 3 and 4 (from 1), signed; the last two as two digits.
    return QStringLiteral("%1 %2 %3")
        .arg(int(int8_t(b[0])))
        .arg(int(int8_t(b[2])), 2, 10, QChar(QLatin1Char(0x30)))
        .arg(int(int8_t(b[3])), 2, 10, QChar(QLatin1Char(0x30)));
}

bool readLens(const KsTiffIFD& ifd, KsMetadata& md)
{
    QByteArray bytes;
    if (!ifd.getBytes(0x0201, bytes) || bytes.size() < 4)
        return false;
    md.aux.LensID.set(lensKey(bytes), 1);
    return true;
}

} // namespace

void KsOlympusIFD::read(const KsTiffIFD& ifd, KsMetadata& md)
{
    if (readLens(ifd, md))
        return;
    const KsTiffEntry* equipment = ifd.find(0x2010);
    if (!equipment)
        return;
    // A directory pointer names its offset; an undefined block holds the
    // directory itself.
    KsTiffContext context = ifd.context();
    int64_t position = equipment->valuePos;
    if (equipment->type == 4 || equipment->type == 13) {
        position = context.checkedPos(equipment->rawOffset, 2);
        if (position < 0)
            return;
    }
    const KsTiffIFD sub(context, position, QStringLiteral("OlympusEquipment"));
    readLens(sub, md);
}
