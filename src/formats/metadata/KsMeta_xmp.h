#pragma once

#include "formats/metadata/KsItem.h"
#include "formats/metadata/KsListItem.h"
#include "formats/metadata/KsMetaBase.h"
#include "io/KsDate.h"

// The XMP basic namespace (dates, creator tool, identifiers, rating and
// label) and Photo Mechanic's "Prefs" text, through which tags, colour
// classes and ratings are exchanged with Photo Mechanic.
class KsMeta_xmp : public KsMetaBase
{
public:
    KsMeta_xmp();
    ~KsMeta_xmp() override;

    // As the base, but CreateDate and MetadataDate keep their state: a
    // sidecar that lacks them never clears the dates of the image file.
    void markUnsetCleared() override;
    void readXmp(const KsXMP& xmp, int iptcMatches = 0) override;
    void writeXmp(KsXMP& xmp) override;
    QString reportRows() const override;

    // "tagged:class:rating:number", each unset item standing for its default.
    void writePrefs(KsXMP& xmp) const;
    void readPrefs(const KsXMP& xmp);
    // Only the parts chosen by bits: 1 Prefs, 2 Rating, 4 Label. Nothing is
    // deleted; an unset Rating is written as 0, an unset Label as "".
    void writeRatingAndLabel(KsXMP& xmp, int parts) const;
    void readRatingAndLabel(const KsXMP& xmp);

    // "-0001" for -1, "00012" for 12; longer numbers whole.
    static QString prefsNumberText(int number);

    KsItem<KsDate> CreateDate;
    KsItem<QString> CreatorTool;
    KsListItem<QString> Identifier;
    KsItem<QString> Label;
    KsItem<KsDate> MetadataDate;
    KsItem<KsDate> ModifyDate;
    KsItem<float> Rating;
    KsItem<bool> Tagged;
    KsItem<int> PrefsNumber;

private:
    void readLabel(const KsXMP& xmp);
    void readModifyDate(const KsXMP& xmp);
};
