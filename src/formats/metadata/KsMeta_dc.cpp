/*
 * Carries the Dublin Core items between memory and an XMP packet and lists the set ones as report
 * rows. The constructor registers the items with the base class, and readXmp and writeXmp then go
 * through the same fifteen properties, each with the helper that fits its type. Plain values and
 * lists are read at priority 1, while the three texts with translations are merged by a rule of
 * their own.
 */
#include "formats/metadata/KsMeta_dc.h"

#include "formats/metadata/KsLangAltStore.h"
#include "formats/metadata/KsMetaXmpIo.h"
#include "formats/metadata/KsReportRows.h"
#include "numerics/KsXmpToolkit.h"

using namespace KsMetaXmpIo;

namespace {

const char* const NS = kXmpNsDc;

// A packet may add translations to a text already known, never change it.
void readLangAlt(const KsXMP& x, const char* name, KsItem<KsLangAlt>& item)
{
    // The text is fetched into a local first, so a property that can't be read leaves the item
    // alone. No priority is passed here: ksStoreXmpLangAlt decides what is kept.
    KsLangAlt v;
    if (x.getLangAlt(NS, name, v))
        ksStoreXmpLangAlt(item, v);
}

} // namespace

KsMeta_dc::KsMeta_dc() : KsMetaBase(QStringLiteral("dc"))
{
    // The base class learns of the items through these addresses, so a new member must be added
    // here too.
    for (KsItemBase* i : std::initializer_list<KsItemBase*>{&contributor, &coverage, &creator, &date, &description,
                                                            &format, &identifier, &language, &publisher, &relation,
                                                            &rights, &source, &subject, &title, &type})
        addItem(i);
}

KsMeta_dc::~KsMeta_dc() = default;

void KsMeta_dc::readXmp(const KsXMP& x, int)
{
    readStringArray(x, NS, "contributor", contributor, 1);
    readString(x, NS, "coverage", coverage, 1);
    readStringArray(x, NS, "creator", creator, 1);
    readDateArray(x, NS, "date", date, 1);
    readLangAlt(x, "description", description);
    readString(x, NS, "format", format, 1);
    readString(x, NS, "identifier", identifier, 1);
    readStringArray(x, NS, "language", language, 1);
    readStringArray(x, NS, "publisher", publisher, 1);
    readStringArray(x, NS, "relation", relation, 1);
    readLangAlt(x, "rights", rights);
    readString(x, NS, "source", source, 1);
    readStringArray(x, NS, "subject", subject, 1);
    readLangAlt(x, "title", title);
    readStringArray(x, NS, "type", type, 1);
}

void KsMeta_dc::writeXmp(KsXMP& x)
{
    // The array form is part of the property: Seq is an ordered list, used for creator and date,
    // and Bag is an unordered one. Changing a form changes what other XMP readers see.
    writeStringArray(x, NS, "contributor", contributor, KsXMP::Bag);
    writeString(x, NS, "coverage", coverage);
    writeStringArray(x, NS, "creator", creator, KsXMP::Seq);
    writeDateArray(x, NS, "date", date, KsXMP::Seq);
    writeLangAlt(x, NS, "description", description);
    writeString(x, NS, "format", format);
    writeString(x, NS, "identifier", identifier);
    writeStringArray(x, NS, "language", language, KsXMP::Bag);
    writeStringArray(x, NS, "publisher", publisher, KsXMP::Bag);
    writeStringArray(x, NS, "relation", relation, KsXMP::Bag);
    writeLangAlt(x, NS, "rights", rights);
    writeString(x, NS, "source", source);
    writeStringArray(x, NS, "subject", subject, KsXMP::Bag);
    writeLangAlt(x, NS, "title", title);
    writeStringArray(x, NS, "type", type, KsXMP::Bag);
}

QString KsMeta_dc::reportRows() const
{
    QString rows;
    // The item is passed as its base type for the isSet test and the value separately with its own
    // type, so one lambda serves strings, lists, dates and translated texts by picking the
    // matching ksReportRow overload.
    auto row = [&rows](const char* label, const KsItemBase& item, const auto& value) {
        if (item.isSet())
            rows += ksReportRow(QLatin1String(label), value);
    };
    row("Contributor", contributor, contributor.value);
    row("Coverage", coverage, coverage.value);
    row("Creator", creator, creator.value);
    row("Date", date, date.value);
    row("Description", description, description.value);
    row("Format", format, format.value);
    row("Identifier", identifier, identifier.value);
    row("Language", language, language.value);
    row("Publisher", publisher, publisher.value);
    row("Relation", relation, relation.value);
    row("Rights", rights, rights.value);
    row("Source", source, source.value);
    row("Subject", subject, subject.value);
    row("Title", title, title.value);
    row("Type", type, type.value);
    return rows.isEmpty() ? rows : ksReportHeadingRow(QStringLiteral("Dublin Core")) + rows;
}
