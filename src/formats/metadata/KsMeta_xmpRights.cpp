/*
 * Moves the rights values between an XMP packet and the items of the schema, and renders the set
 * ones as report rows. Reading fills items at priority 1, writing hands them to the KsMetaXmpIo
 * helpers, and the report goes by isSet() alone.
 */
#include "formats/metadata/KsMeta_xmpRights.h"

#include "formats/metadata/KsMetaXmpIo.h"
#include "formats/metadata/KsReportRows.h"
#include "numerics/KsXmpToolkit.h"

using namespace KsMetaXmpIo;

namespace {

const char* const NS = kXmpNsXmpRights;

} // namespace

KsMeta_xmpRights::KsMeta_xmpRights() : KsMetaBase(QStringLiteral("xmpRights"))
{
    // The base receives pointers to the members themselves, valid for as long as this object
    // lives.
    for (KsItemBase* i : std::initializer_list<KsItemBase*>{&Certificate, &Marked, &Owner, &UsageTerms, &WebStatement})
        addItem(i);
}

KsMeta_xmpRights::~KsMeta_xmpRights() = default;

// Every value at priority 1; the usage terms are taken whole like any
// other value, whatever their default text.
void KsMeta_xmpRights::readXmp(const KsXMP& x, int)
{
    readString(x, NS, "Certificate", Certificate, 1);
    readBool(x, NS, "Marked", Marked, 1);
    readStringArray(x, NS, "Owner", Owner, 1);
    KsLangAlt terms;
    // Without usage terms in the packet the item keeps its earlier state.
    if (x.getLangAlt(NS, "UsageTerms", terms))
        UsageTerms.set(terms, 1);
    readString(x, NS, "WebStatement", WebStatement, 1);
}

void KsMeta_xmpRights::writeXmp(KsXMP& x)
{
    writeString(x, NS, "Certificate", Certificate);
    writeBool(x, NS, "Marked", Marked);
    writeStringArray(x, NS, "Owner", Owner, KsXMP::Bag);
    writeLangAlt(x, NS, "UsageTerms", UsageTerms);
    writeString(x, NS, "WebStatement", WebStatement);
}

QString KsMeta_xmpRights::reportRows() const
{
    QString rows;
    if (Certificate.isSet()) rows += ksReportRow(QStringLiteral("Certificate"), Certificate.value);
    // A mark set to false still gives a row, "False"; an unset one gives none.
    if (Marked.isSet()) rows += ksReportRow(QStringLiteral("Marked"), Marked.value ? tr("True") : tr("False"));
    if (Owner.isSet()) rows += ksReportRow(QStringLiteral("Owner"), Owner.value);
    if (UsageTerms.isSet()) rows += ksReportRow(QStringLiteral("Usage terms"), UsageTerms.value);
    if (WebStatement.isSet()) rows += ksReportRow(QStringLiteral("Copyright URL"), WebStatement.value);
    // The heading appears only above at least one row.
    return rows.isEmpty() ? rows : ksReportHeadingRow(QStringLiteral("XMP Rights")) + rows;
}
