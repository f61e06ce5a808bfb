#include "formats/imageio/KsImageFileFacts.h"

#include "formats/metadata/KsMetadata.h"

namespace {

template <class Item>
int intOr(const Item& item, int fallback)
{
    return item.isSet() ? int(item.value) : fallback;
}

int firstOr(const KsListItem<int>& item, int fallback)
{
    return item.isSet() && !item.value.isEmpty() ? item.value.first() : fallback;
}

} // namespace

KsImageFileFacts ksImageFileFacts(const KsMetadata& record)
{
    KsImageFileFacts facts;
    facts.formatKey = record.output.formatKey;
    facts.make = record.tiff.Make.valueOr(QString());
    facts.model = record.tiff.Model.valueOr(QString());
    if (const KsMeta_tiff* ifd0 = record.findIfd(QStringLiteral("IFD0.0"))) {
        facts.hasIfd0 = true;
        facts.ifd0Photometric = intOr(ifd0->PhotometricInterpretation, -1);
        facts.ifd0SamplesPerPixel = intOr(ifd0->SamplesPerPixel, -1);
        facts.ifd0BitsPerSample = firstOr(ifd0->BitsPerSample, -1);
        facts.ifd0Compression = intOr(ifd0->Compression, -1);
    }
    facts.photometric = intOr(record.tiff.PhotometricInterpretation, -1);
    const KsListItem<int>& cfa = record.tiff.CFARepeatPatternDim;
    if (cfa.isSet() && cfa.value.size() == 2) {
        facts.cfaRepeatRows = cfa.value.at(0);
        facts.cfaRepeatColumns = cfa.value.at(1);
    }
    facts.gainControl = intOr(record.exif.GainControl, -1);
    facts.iso = record.exif.ISOSpeedRatings.isSet() ? record.exif.ISOSpeedRatings.value.speed1 : 0;
    facts.auxWhiteLevel = intOr(record.aux.WhiteLevel, -1);
    return facts;
}
