/*
 * Stores the lens number as decimal text, leaving LensID alone when its tag is missing, and passes
 * the preview tags on to KsPreviewRecord.
 */
#include "formats/parsers/KsMinoltaIFD.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsPreviewRecord.h"
#include "formats/parsers/KsTiffIFD.h"

void KsMinoltaIFD::read(const KsTiffIFD& ifd, KsMetadata& md)
{
    uint32_t v = 0;
    if (ifd.getUInt(0x010C, v))
        md.aux.LensID.set(QString::number(v), 1);
    KsPreviewRecord::addFromTags(ifd, 0x0088, 0x0089, QStringLiteral("MinoltaPreview"),
                                 KsPreviewRecord::MakernotePreview, md);
}
