#include "formats/parsers/KsOlympusIFD.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsPreviewRecord.h"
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

// Red and blue levels relative to a green of 256.
void storeLevels(uint32_t red, uint32_t blue, KsMetadata& md)
{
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
        if (processing->getUInt(0x0100, red, 0) && processing->getUInt(0x0100, blue, 1))
            storeLevels(red, blue, md);
    }
    KsPreviewRecord::addFromValue(ifd, 0x0100, QStringLiteral("OlympusThumbnail"), KsPreviewRecord::Thumbnail, md);
    if (const auto settings = subDirectory(ifd, 0x2020, QStringLiteral("OlympusCameraSettings"), md)) {
        uint32_t valid = 1;
        settings->getUInt(0x0100, valid);
        if (valid != 0)
            KsPreviewRecord::addFromTags(*settings, 0x0101, 0x0102, QStringLiteral("OlympusPreview3"),
                                         KsPreviewRecord::MakernotePreview, md);
    }
    if (readLens(ifd, md))
        return;
    if (const auto equipment = subDirectory(ifd, 0x2010, QStringLiteral("OlympusEquipment"), md))
        readLens(*equipment, md);
}
