#include "formats/parsers/KsCanonIFD.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsTiffIFD.h"

void KsCanonIFD::read(const KsTiffIFD& ifd, KsMetadata& md)
{
    // The lens type is the 16-bit entry at byte 44 of record 0x0001.
    int32_t lens = 0;
    if (ifd.getInt(0x0001, lens, 22)) {
        const int16_t value = int16_t(uint16_t(lens));
        if (value > 0)
            md.aux.LensID.set(QString::number(value), 0);
    }
    readLevels(ifd, md);
}

int KsCanonIFD::asShotLevelsIndex(uint32_t count)
{
    // The record's layout is told by its length, one layout per camera
    // generation.
    switch (count) {
    case 582: return 0x19;
    case 653: return 0x18;
    case 796:
    case 674: case 692: case 702: case 1227: case 1250: case 1251: case 1337: case 1338: case 1346:
    case 1273: case 1275:
    case 1312: case 1313: case 1316: case 1506:
    case 1560: case 1592: case 1353: case 1602:
        return 0x3f;
    case 1816: case 1820: case 1824:
        return 0x47;
    default:
        return -1;
    }
}

void KsCanonIFD::readLevels(const KsTiffIFD& ifd, KsMetadata& md)
{
    const KsTiffEntry* e = ifd.find(0x4001);
    if (!e || (e->type != 3 && e->type != 8 && e->type != 7))
        return;
    const uint32_t count = uint32_t(e->type == 7 ? e->count / 2 : e->count);
    const int at = asShotLevelsIndex(count);
    if (at < 0)
        return;
    const QByteArray bytes = ifd.bytesOf(*e);
    if (bytes.size() < 2 * (at + 4))
        return;
    const bool little = ifd.context().byteOrder == 1;
    QList<float> levels;
    for (int i = 0; i < 4; ++i) {
        const uint8_t a = uint8_t(bytes[2 * (at + i)]);
        const uint8_t b = uint8_t(bytes[2 * (at + i) + 1]);
        levels.append(float(int16_t(little ? (a | b << 8) : (a << 8 | b))));
    }
    if (levels[0] > 0 && levels[1] > 0 && levels[2] > 0 && levels[3] > 0)
        md.aux.WBLevels.set(levels, 1);
}
