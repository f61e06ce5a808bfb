/*
 * Flattens a loaded metadata record into a struct of plain values, so that the rules using them
 * can test an item without knowing the record's types. The record is only read, and nothing is
 * kept between calls.
 */
#include "formats/imageio/KsImageFileFacts.h"

#include "formats/metadata/KsMetadata.h"

namespace
{
// The fallback has to lie outside the item's real values, otherwise unset could not be told from
// set.
template <class Item>
int intOr(const Item& item, int fallback)
{
    return item.isSet() ? int(item.value) : fallback;
}
} // namespace

KsImageFileFacts ksImageFileFacts(const KsMetadata& record)
{
    KsImageFileFacts f;
    f.formatKey = record.output.formatKey;
    f.make = record.tiff.Make.valueOr(QString());
    f.model = record.tiff.Model.valueOr(QString());
    // Without this directory hasIfd0 stays false and the ifd0 items keep their -1.
    if (const KsMeta_tiff* ifd = record.findIfd(QStringLiteral("IFD0.0"))) {
        f.hasIfd0 = true;
        f.ifd0Photometric = intOr(ifd->PhotometricInterpretation, -1);
        f.ifd0SamplesPerPixel = intOr(ifd->SamplesPerPixel, -1);
        // The list may be set yet empty, and first() needs an element; 16, 16, 16 gives 16.
        if (ifd->BitsPerSample.isSet() && !ifd->BitsPerSample.value.isEmpty())
            f.ifd0BitsPerSample = ifd->BitsPerSample.value.first();
        f.ifd0Compression = intOr(ifd->Compression, -1);
    }
    f.photometric = intOr(record.tiff.PhotometricInterpretation, -1);
    // Rows and columns are taken together or not at all.
    if (record.tiff.CFARepeatPatternDim.isSet() && record.tiff.CFARepeatPatternDim.value.size() == 2) {
        f.cfaRepeatRows = record.tiff.CFARepeatPatternDim.value[0];
        f.cfaRepeatColumns = record.tiff.CFARepeatPatternDim.value[1];
    }
    f.gainControl = intOr(record.exif.GainControl, -1);
    f.iso = record.exif.ISOSpeedRatings.isSet() ? record.exif.ISOSpeedRatings.value.speed1 : 0;
    f.auxWhiteLevel = intOr(record.aux.WhiteLevel, -1);
    return f;
}
