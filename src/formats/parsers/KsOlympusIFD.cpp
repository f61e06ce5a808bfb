/*
 * Turns one maker-note directory into lens, white-balance and preview items of the metadata
 * record. read() takes the levels and the thumbnail from the main directory, then opens
 * sub-directories through subDirectory(), which returns null for a missing or broken one so that
 * the remaining steps still run. The lens type is looked for in the main directory first; the
 * equipment directory, and with it the lens description, is opened when that finds none.
 */
#include "formats/parsers/KsOlympusIFD.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsPreviewRecord.h"
#include "formats/parsers/KsTiffIFD.h"

#include "core/KsEx.h"

#include <cmath>

namespace {

QString lensKey(const QByteArray& b)
{
    // The lens table's form of the lens-type bytes 1, 3 and 4 (from 1):
    // hexadecimal, the last two as two digits ("0 16 10").
    auto hex = [&](int i, int width) { return QStringLiteral("%1").arg(uint8_t(b[i]), width, 16, QLatin1Char('0')); };
    // Byte 1 is left out of the key. The width is a minimum, so a first byte of 0x12 still gives
    // two digits. The caller must pass at least four bytes.
    return QStringLiteral("%1 %2 %3").arg(hex(0, 1), hex(2, 2), hex(3, 2));
}

bool readLens(const KsTiffIFD& ifd, KsMetadata& md)
{
    QByteArray bytes;
    if (!ifd.getBytes(0x0201, bytes) || bytes.size() < 4)
        return false;
    md.aux.LensID.set(lensKey(bytes), 1);
    return true;
}

// An F-number stored as 256 x its APEX value.
float apertureOf(uint32_t v) { return float(std::pow(2.0, double(v) / 512.0)); }

// The lens's focal range and apertures, its model and serial number, as
// the equipment directory gives them. The EXIF lens values outrank them.
void readLensDescription(const KsTiffIFD& ifd, KsMetadata& md)
{
    uint32_t minFocal = 0, maxFocal = 0, wide = 0, tele = 0;
    // A fixed lens passes with equal focal lengths; a zero or a reversed range drops the whole
    // lens info, apertures included.
    if (ifd.getUInt(0x0207, minFocal) && ifd.getUInt(0x0208, maxFocal) && minFocal > 0 && maxFocal >= minFocal) {
        KsMeta_aux::LensInfoStruct info;
        info.minFocal = float(minFocal);
        info.maxFocal = float(maxFocal);
        // A stored 1024 gives 2^(1024 / 512) = 4, so f/4. Zero, or a value from 0x4000 up, leaves
        // the struct's own default in place.
        if (ifd.getUInt(0x0205, wide) && wide > 0 && wide < 0x4000)
            info.wideFNumber = apertureOf(wide);
        if (ifd.getUInt(0x0206, tele) && tele > 0 && tele < 0x4000)
            info.teleFNumber = apertureOf(tele);
        md.aux.LensInfo.set(info, 0);
    }
    QString text;
    if (ifd.getString(0x0203, text) && !text.trimmed().isEmpty()) {
        md.aux.Lens.set(text.trimmed(), 0);
        md.aux.LensModel.set(text.trimmed(), 0);
    }
    if (ifd.getString(0x0202, text) && !text.trimmed().isEmpty())
        md.aux.LensSerialNumber.set(text.trimmed(), 0);
}

// Red and blue levels relative to a green of 256.
void storeLevels(uint32_t red, uint32_t blue, KsMetadata& md)
{
    // The order is red, green, green, blue. A zero on either side stores nothing.
    if (red > 0 && blue > 0)
        md.aux.WBLevels.set(QList<float>() << float(red) << 256.0f << 256.0f << float(blue), 1);
}

} // namespace

std::unique_ptr<KsTiffIFD> KsOlympusIFD::subDirectory(const KsTiffIFD& ifd, uint16_t tag, const QString& name,
                                                      KsMetadata& md)
{
    const KsTiffEntry* entry = ifd.find(tag);
    if (!entry)
        return nullptr;
    // A directory pointer names its offset; an undefined block holds the
    // directory itself.
    int64_t position = entry->valuePos;
    // Types 4 and 13 are TIFF's LONG and IFD. The two bytes asked for are the directory's entry
    // count.
    if (entry->type == 4 || entry->type == 13) {
        position = ifd.context().checkedPos(entry->rawOffset, 2);
        if (position < 0)
            return nullptr;
    }
    try {
        return std::make_unique<KsTiffIFD>(ifd.context(), position, name);
    } catch (const KsEx& e) {
        md.addError(QStringLiteral("Maker note: %1").arg(e.message()));
        return nullptr;
    }
}

void KsOlympusIFD::read(const KsTiffIFD& ifd, KsMetadata& md)
{
    uint32_t red = 0, blue = 0;
    if (ifd.getUInt(0x1017, red) && ifd.getUInt(0x1018, blue))
        storeLevels(red, blue, md);
    if (const auto processing = subDirectory(ifd, 0x2040, QStringLiteral("OlympusImageProcessing"), md)) {
        // Here one tag holds both levels, red as value 0 and blue as value 1.
        if (processing->getUInt(0x0100, red, 0) && processing->getUInt(0x0100, blue, 1))
            storeLevels(red, blue, md);
    }
    KsPreviewRecord::addFromValue(ifd, 0x0100, QStringLiteral("OlympusThumbnail"), KsPreviewRecord::Thumbnail, md);
    if (const auto settings = subDirectory(ifd, 0x2020, QStringLiteral("OlympusCameraSettings"), md)) {
        // Starts at 1 so that a directory without tag 0x0100 still gives its preview; a stored 0
        // skips it.
        uint32_t valid = 1;
        settings->getUInt(0x0100, valid);
        if (valid != 0)
            KsPreviewRecord::addFromTags(*settings, 0x0101, 0x0102, QStringLiteral("OlympusPreview3"),
                                         KsPreviewRecord::MakernotePreview, md);
    }
    if (readLens(ifd, md))
        return;
    if (const auto equipment = subDirectory(ifd, 0x2010, QStringLiteral("OlympusEquipment"), md)) {
        readLens(*equipment, md);
        readLensDescription(*equipment, md);
    }
}
