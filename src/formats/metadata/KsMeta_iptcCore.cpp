/*
 * Moves a handful of location, genre, scene and creator contact values between an XMP packet and
 * metadata items, and lists them as report rows. The constructor registers the items with the base
 * class, readXmp fills them when the digest bit permits, and writeXmp puts them back without such
 * a condition. The contact details form one structured property, and a single field table drives
 * its reading, writing and reporting.
 */
#include "formats/metadata/KsMeta_iptcCore.h"

#include "formats/metadata/KsMetaXmpIo.h"
#include "formats/metadata/KsReportRows.h"
#include "numerics/KsXmpToolkit.h"

using namespace KsMetaXmpIo;

namespace {

const char* const NS = kXmpNsIptcCore;
const char* const kContact = "CreatorContactInfo";

// Ties one member of ContactInfo to its XMP field name and its report label. The loops below reach
// the text through the pointer to member, as in info.*f.member.
struct ContactField
{
    QString KsMeta_iptcCore::ContactInfo::*member;
    const char* field;
    const char* label;
};

// Row order is also the order of writing and of the report. A further contact field needs a row
// here, a member in ContactInfo and a term in its operator==, which does not use this table.
const ContactField kContactFields[] = {
    {&KsMeta_iptcCore::ContactInfo::address, "CiAdrExtadr", "Address"},
    {&KsMeta_iptcCore::ContactInfo::city, "CiAdrCity", "City"},
    {&KsMeta_iptcCore::ContactInfo::region, "CiAdrRegion", "State/Province"},
    {&KsMeta_iptcCore::ContactInfo::country, "CiAdrCtry", "Country"},
    {&KsMeta_iptcCore::ContactInfo::postalCode, "CiAdrPcode", "Postal code"},
    {&KsMeta_iptcCore::ContactInfo::email, "CiEmailWork", "Email"},
    {&KsMeta_iptcCore::ContactInfo::phone, "CiTelWork", "Phone"},
    {&KsMeta_iptcCore::ContactInfo::url, "CiUrlWork", "Website"},
};

} // namespace

KsMeta_iptcCore::KsMeta_iptcCore() : KsMetaBase(QStringLiteral("Iptc4xmpCore"))
{
    for (KsItemBase* i : std::initializer_list<KsItemBase*>{&CountryCode, &IntellectualGenre, &Scene, &Subject,
                                                            &Location, &CreatorContactInfo})
        addItem(i);
}

KsMeta_iptcCore::~KsMeta_iptcCore() = default;

void KsMeta_iptcCore::readXmp(const KsXMP& x, int iptcMatches)
{
    // An iptcMatches of 0 or 2 leaves the items as they are; 1 or 3 lets the packet in.
    if (!(iptcMatches & 1))
        return;
    readString(x, NS, "CountryCode", CountryCode, 2);
    readString(x, NS, "IntellectualGenre", IntellectualGenre, 2);
    readStringArray(x, NS, "Scene", Scene, 2);
    readString(x, NS, "Location", Location, 2);
    readContactInfo(x);
}

// The read record replaces the held one whole, never field by field.
void KsMeta_iptcCore::readContactInfo(const KsXMP& x)
{
    if (!x.hasProperty(NS, kContact))
        return;
    ContactInfo info;
    for (const ContactField& f : kContactFields)
        x.getStringField(NS, kContact, f.field, info.*f.member);
    CreatorContactInfo.set(info, 2);
}

void KsMeta_iptcCore::writeXmp(KsXMP& x)
{
    writeString(x, NS, "CountryCode", CountryCode);
    writeString(x, NS, "IntellectualGenre", IntellectualGenre);
    writeStringArray(x, NS, "Scene", Scene, KsXMP::Bag);
    writeString(x, NS, "Location", Location);
    writeContactInfo(x);
}

// All eight fields, empty ones as empty texts.
void KsMeta_iptcCore::writeContactInfo(KsXMP& x) const
{
    // Deleted before the isSet test, so that an item that is not set also takes the old contact
    // property out of the packet.
    x.deleteProperty(NS, kContact);
    if (!CreatorContactInfo.isSet())
        return;
    for (const ContactField& f : kContactFields)
        x.setStringField(NS, kContact, f.field, CreatorContactInfo.value.*f.member);
}

QString KsMeta_iptcCore::reportRows() const
{
    QString rows;
    if (CountryCode.isSet()) rows += ksReportRow(QStringLiteral("Country code"), CountryCode.value);
    if (IntellectualGenre.isSet()) rows += ksReportRow(QStringLiteral("Genre"), IntellectualGenre.value);
    if (Scene.isSet()) rows += ksReportRow(QStringLiteral("Scene"), Scene.value);
    if (Subject.isSet()) rows += ksReportRow(QStringLiteral("Subject"), Subject.value);
    if (Location.isSet()) rows += ksReportRow(QStringLiteral("Location"), Location.value);
    if (CreatorContactInfo.isSet()) {
        for (const ContactField& f : kContactFields) {
            const QString& v = CreatorContactInfo.value.*f.member;
            // Blank fields get no row, so a contact record of eight empty texts cannot bring up
            // the heading by itself.
            if (!v.isEmpty())
                rows += ksReportRow(QLatin1String(f.label), v);
        }
    }
    return rows.isEmpty() ? rows : ksReportHeadingRow(QStringLiteral("Iptc4xmpCore")) + rows;
}
