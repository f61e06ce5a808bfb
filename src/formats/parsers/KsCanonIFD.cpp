#include "formats/parsers/KsCanonIFD.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsTiffIFD.h"

#include <cmath>
#include <cstdlib>

void KsCanonIFD::read(const KsTiffIFD& ifd, KsMetadata& md)
{
    QList<uint32_t> settings;
    if (ifd.getUInts(0x0001, settings, 1024)) {
        QVector<uint16_t> values;
        for (uint32_t v : settings)
            values.append(uint16_t(v));
        readCameraSettings(values, md);
    }
    // The lens model as the camera names it; the EXIF lens model, where
    // there is one, outranks it.
    QString model;
    if (ifd.getString(0x0095, model) && !model.trimmed().isEmpty())
        md.aux.LensModel.set(model.trimmed(), 0);
    readLevels(ifd, md);
}

void KsCanonIFD::readCameraSettings(const QVector<uint16_t>& values, KsMetadata& md)
{
    // The ISO speed at byte 32: with bit 14 set the speed itself, else a
    // code of the older cameras (15 is automatic, which names none). The
    // EXIF value outranks it.
    if (values.size() > 16) {
        const uint16_t code = values[16];
        int iso = 0;
        if (code & 0x4000)
            iso = code & 0x3FFF;
        else if (code >= 16 && code <= 19)
            iso = 50 << (code - 16);
        if (iso > 0)
            md.exif.ISOSpeedRatings.set(KsMeta_exif::ISOInfo(iso, 0, 0), 0);
    }
    // The lens type is the value at byte 44, a signed number; 0 and -1
    // (65535) mean none.
    if (values.size() > 22) {
        const int16_t lens = int16_t(values[22]);
        if (lens > 0)
            md.aux.LensID.set(QString::number(lens), 0);
    }
    // The longest and the shortest focal length of the lens, in the
    // units per millimetre of the value after them.
    if (values.size() > 25) {
        const uint16_t longest = values[23];
        const uint16_t shortest = values[24];
        const uint16_t units = values[25];
        if (units > 0 && shortest > 0 && longest >= shortest && longest < 0x7fff) {
            KsMeta_aux::LensInfoStruct info;
            info.minFocal = float(shortest) / float(units);
            info.maxFocal = float(longest) / float(units);
            md.aux.LensInfo.set(info, 0);
        }
    }
}

double KsCanonIFD::canonEv(int16_t value)
{
    const int magnitude = std::abs(int(value));
    const int fraction = magnitude & 0x1f;
    double thirds = fraction;
    if (fraction == 0x0c)
        thirds = 32.0 / 3.0;
    else if (fraction == 0x14)
        thirds = 64.0 / 3.0;
    const double ev = (double(magnitude - fraction) + thirds) / 32.0;
    return value < 0 ? -ev : ev;
}

int KsCanonIFD::readShotInfo(const QVector<uint16_t>& values, KsMetadata& md)
{
    // The aperture at value 21 and the exposure time at value 22; 0 names
    // none.
    if (values.size() > 21 && values[21] != 0) {
        const double av = canonEv(int16_t(values[21]));
        const float f = KsMeta_exif::fNumberFromApex(av);
        if (f > 0.0f) {
            md.exif.ApertureValue.set(float(av), 1);
            md.exif.FNumber.set(f, 1);
        }
    }
    if (values.size() > 22 && values[22] != 0) {
        const double tv = canonEv(int16_t(values[22]));
        const float t = KsMeta_exif::exposureTimeFromApex(tv);
        if (t > 0.0f) {
            md.exif.ShutterSpeedValue.set(float(tv), 1);
            md.exif.ExposureTime.set(t, 1);
        }
    }
    // The ISO speed: the base speed at value 2 (100 at 160, doubling every
    // 32) times the automatic gain at value 1 (1 at 0, doubling every 32).
    if (values.size() <= 2 || values[2] == 0)
        return 0;
    const double iso = 100.0 / 32.0 * std::pow(2.0, (double(int16_t(values[2])) + double(int16_t(values[1]))) / 32.0);
    return iso >= 1.0 && iso <= 1e6 ? int(std::lround(iso)) : 0;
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
