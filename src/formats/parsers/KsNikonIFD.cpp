#include "formats/parsers/KsNikonIFD.h"

#include "core/KsEx.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsLibRawInfo.h"
#include "formats/parsers/KsMakernoteReader.h"
#include "formats/parsers/KsPreviewRecord.h"
#include "formats/parsers/KsTiffIFD.h"

#include <cmath>

namespace {

struct LensBytes
{
    int id, fstops, minFocal, maxFocal, minAperture, maxAperture, mcu;
};

void storeLens(const QByteArray& b, const LensBytes& at, KsMetadata& md)
{
    auto u = [&](int i) { return int(uint8_t(b[i])); };
    md.aux.LensID.set(QString::number(u(at.id)), 2);
    md.aux.LensFStops.set(float(u(at.fstops)) / 12.0f, 2);
    md.aux.LensMCUVersion.set(u(at.mcu), 2);
    // A lens that tells the camera nothing (no CPU) has zero focal bytes.
    if (u(at.minFocal) == 0 || u(at.maxFocal) == 0)
        return;
    KsMeta_aux::LensInfoStruct info;
    info.minFocal = float(5.0 * std::pow(2.0, u(at.minFocal) / 24.0));
    info.maxFocal = float(5.0 * std::pow(2.0, u(at.maxFocal) / 24.0));
    info.wideFNumber = float(std::pow(2.0, u(at.minAperture) / 24.0));
    info.teleFNumber = float(std::pow(2.0, u(at.maxAperture) / 24.0));
    md.aux.LensInfo.set(info, 2);
}

// The ISO-info record's speed code: 60 is ISO 100, 12 steps make one stop.
int isoOfCode(int code)
{
    return KsMakernoteReader::nominalIso(100.0 * std::pow(2.0, double(code - 60) / 12.0));
}

} // namespace

bool KsNikonIFD::applyLensData(const QByteArray& b, KsMetadata& md)
{
    const QByteArray version = b.left(4);
    if (version == "0100" && b.size() >= 13) {
        storeLens(b, {6, 7, 8, 9, 10, 11, 12}, md);
        return true;
    }
    if ((version == "0101" || version == "0201" || version == "0202" || version == "0203") && b.size() >= 18) {
        storeLens(b, {11, 12, 13, 14, 15, 16, 17}, md);
        return true;
    }
    if (version == "0204" && b.size() >= 19) {
        storeLens(b, {12, 13, 14, 15, 16, 17, 18}, md);
        return true;
    }
    return false;
}

void KsNikonIFD::readLevelsAndIso(const KsTiffIFD& ifd, KsMetadata& md)
{
    // Red and blue multipliers relative to green.
    float red = 0, blue = 0;
    if (ifd.getFloat(0x000C, red, 0) && ifd.getFloat(0x000C, blue, 1) && red > 0 && blue > 0
        && std::isfinite(red) && std::isfinite(blue))
        md.aux.WBLevels.set(QList<float>() << red << 1.0f << 1.0f << blue, 1);
    // The ISO-info record (tag 0x0025) gives the speed as a code in its
    // first byte; the ISO tag holds two values, the speed second, and
    // outranks the record where both are there. The EXIF value outranks
    // both.
    QByteArray info;
    if (ifd.getBytes(0x0025, info) && !info.isEmpty() && uint8_t(info[0]) > 0)
        md.exif.ISOSpeedRatings.set(KsMeta_exif::ISOInfo(isoOfCode(uint8_t(info[0])), 0, 0), 0);
    uint32_t iso = 0;
    if (ifd.getUInt(0x0002, iso, 1) && iso > 0 && iso < 10000000)
        md.exif.ISOSpeedRatings.set(KsMeta_exif::ISOInfo(int(iso), 0, 0), 0);
}

void KsNikonIFD::readPreview(const KsTiffIFD& ifd, KsMetadata& md)
{
    // The preview directory's offset and the stream's start count from
    // the maker note's own base.
    uint32_t offset = 0;
    if (!ifd.getUInt(0x0011, offset))
        return;
    const int64_t position = ifd.context().checkedPos(offset, 2);
    if (position < 0) {
        md.addError(QStringLiteral("NikonPreview directory offset %1 lies outside the file").arg(offset));
        return;
    }
    try {
        const KsTiffIFD preview(ifd.context(), position, QStringLiteral("NikonPreview"));
        KsPreviewRecord::addFromTags(preview, 0x0201, 0x0202, preview.name(), KsPreviewRecord::MakernotePreview, md);
    } catch (const KsEx& e) {
        md.addError(QStringLiteral("Maker note: %1").arg(e.message()));
    }
}

void KsNikonIFD::read(const KsTiffIFD& ifd, KsMetadata& md)
{
    readLevelsAndIso(ifd, md);
    readPreview(ifd, md);
    uint32_t type = 0;
    if (ifd.getUInt(0x0083, type))
        md.aux.LensVariant.set(int(type), 1);
    readLensData(ifd, md);
    readLensInfo(ifd, md);
}

void KsNikonIFD::readLensData(const KsTiffIFD& ifd, KsMetadata& md)
{
    QByteArray block;
    if (!ifd.getBytes(0x0098, block) || block.size() < 4)
        return;
    const QByteArray version = block.left(4);
    if (version == "0100" || version == "0101") {
        applyLensData(block, md);
    } else if (version.startsWith("020")) {
        // Scrambled: LibRaw's maker-note parsing of the same file
        // descrambles them; its bytes stand in for the block.
        KsNikonLensInfo lens;
        if (ksLibRawNikonLens(*ifd.context().stream, lens))
            storeLens(lens.lensData, {0, 1, 2, 3, 4, 5, 6}, md);
    }
}

void KsNikonIFD::readLensInfo(const KsTiffIFD& ifd, KsMetadata& md)
{
    // The lens's focal range and apertures as the camera states them
    // (tag 0x0084), where the lens data's bytes only come close (a
    // 70 mm end reads 71.3 mm); four zeros for a lens without CPU.
    QList<float> spec;
    if (!ifd.getFloats(0x0084, spec, 4) || spec.size() != 4 || !(spec[0] > 0) || spec[1] < spec[0])
        return;
    KsMeta_aux::LensInfoStruct info;
    info.minFocal = spec[0];
    info.maxFocal = spec[1];
    info.wideFNumber = spec[2];
    info.teleFNumber = spec[3];
    md.aux.LensInfo.set(info, 2);
}
