#pragma once

#include "formats/metadata/KsItem.h"
#include "formats/metadata/KsListItem.h"
#include "formats/metadata/KsMetaBase.h"

// The IPTC Core values that have no home in the Dublin Core or Photoshop
// schemas, and the subject references that only legacy IIM blocks carry.
class KsMeta_iptcCore : public KsMetaBase
{
public:
    // The creator's contact information, in the order of its XMP fields.
    struct ContactInfo
    {
        bool operator==(const ContactInfo& o) const
        {
            return address == o.address && city == o.city && region == o.region && country == o.country
                && postalCode == o.postalCode && email == o.email && phone == o.phone && url == o.url;
        }
        QString address;
        QString city;
        QString region;
        QString country;
        QString postalCode;
        QString email;
        QString phone;
        QString url;
    };

    KsMeta_iptcCore();
    ~KsMeta_iptcCore() override;

    // Reads only with bit 1 of iptcMatches (the file's IPTC digests agree).
    void readXmp(const KsXMP& xmp, int iptcMatches) override;
    void writeXmp(KsXMP& xmp) override;
    QString reportRows() const override;

    KsItem<QString> CountryCode;
    KsItem<QString> IntellectualGenre;
    KsListItem<QString> Scene;
    KsListItem<QString> Subject; // never read from nor written to XMP
    KsItem<QString> Location;
    KsItem<ContactInfo> CreatorContactInfo;

private:
    void readContactInfo(const KsXMP& xmp);
    void writeContactInfo(KsXMP& xmp) const;
};
