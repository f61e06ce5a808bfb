#pragma once

#include "formats/metadata/KsItem.h"
#include "formats/metadata/KsListItem.h"
#include "formats/metadata/KsMetaBase.h"
#include "io/KsDate.h"

#include <QByteArray>

// The Photoshop namespace: the XMP copies of the legacy IPTC fields, the
// creation date, the ICC profile name and a sidecar's parent file type.
// Beside them three values of the Photoshop image resources that never
// go into XMP: the stored and the actual IPTC digest and the thumbnail.
class KsMeta_photoshop : public KsMetaBase
{
public:
    KsMeta_photoshop();
    ~KsMeta_photoshop() override;

    // As the base, but DateCreated and the three resource values keep
    // their state: a sidecar can carry none of the resource values, so a
    // sidecar's never-set copies must not clear the file's in a merge.
    void markUnsetCleared() override;
    // Bit 1 of iptcMatches allows the XMP copies of the IPTC fields.
    void readXmp(const KsXMP& xmp, int iptcMatches) override;
    void writeXmp(KsXMP& xmp) override;
    QString reportRows() const override;
    QString legacyIptcRows() const;

    KsItem<QString> AuthorsPosition;
    KsItem<QString> CaptionWriter;
    KsItem<QString> Category;
    KsItem<QString> City;
    KsItem<QString> Country;
    KsItem<QString> Credit;
    KsItem<KsDate> DateCreated;
    KsItem<QString> Headline;
    KsItem<QString> ICCProfile;
    KsItem<QString> Instructions;
    KsItem<QString> SidecarForExtension;
    KsItem<QString> Source;
    KsItem<QString> State;
    KsListItem<QString> SupplementalCategories;
    KsItem<QString> TransmissionReference;
    KsItem<int> Urgency;
    // Lower-case hexadecimal texts, compared exactly.
    KsItem<QString> StoredIPTCDigest;
    KsItem<QString> ActualIPTCDigest;
    KsItem<QByteArray> Thumbnail;

private:
    QString resourceRows() const;
};
