/*
 * Records the Casio preview as a maker note preview, turning to tag 0x2000 only when the tag pair
 * yields none.
 */
#include "formats/parsers/KsCasioIFD.h"

#include "formats/parsers/KsPreviewRecord.h"

void KsCasioIFD::read(const KsTiffIFD& ifd, KsMetadata& md)
{
    const QString name = QStringLiteral("CasioPreview");
    if (!KsPreviewRecord::addFromTags(ifd, 0x0004, 0x0003, name, KsPreviewRecord::MakernotePreview, md))
        KsPreviewRecord::addFromValue(ifd, 0x2000, name, KsPreviewRecord::MakernotePreview, md);
}
