/*
 * Declares the item set for Dublin Core, with public typed values that the overridden read, write
 * and report methods share.
 */
#pragma once

#include "formats/metadata/KsItem.h"
#include "formats/metadata/KsListItem.h"
#include "formats/metadata/KsMetaBase.h"
#include "io/KsDate.h"
#include "io/KsLangAlt.h"

// The Dublin Core namespace: title, description, creators, rights,
// keywords, dates and the other elements, named as their properties.
class KsMeta_dc : public KsMetaBase
{
public:
    KsMeta_dc();
    ~KsMeta_dc() override;

    // The definition leaves the second parameter unnamed, so the IPTC match count has no effect on
    // these items.
    void readXmp(const KsXMP& xmp, int iptcMatches = 0) override;
    void writeXmp(KsXMP& xmp) override;
    QString reportRows() const override;

    // Lists hold properties that may repeat, and KsLangAlt holds texts with translations.
    KsListItem<QString> contributor;
    KsItem<QString> coverage;
    KsListItem<QString> creator;
    KsListItem<KsDate> date;
    KsItem<KsLangAlt> description;
    KsItem<QString> format;
    KsItem<QString> identifier;
    KsListItem<QString> language;
    KsListItem<QString> publisher;
    KsListItem<QString> relation;
    KsItem<KsLangAlt> rights;
    KsItem<QString> source;
    KsListItem<QString> subject;
    KsItem<KsLangAlt> title;
    KsListItem<QString> type;
};
