/*
 * Carries captioning, credit, place and category values between the Photoshop XMP namespace and
 * metadata items, and turns them into two report sections. Reading has two stages: three values
 * are taken from any packet, the rest only when the digest bit is set. Writing has no such gate.
 * The two digests and the thumbnail are registered and reported like the others but take no part
 * in either XMP direction. For merges, markUnsetCleared shields four items from the base class's
 * change of state.
 */
#include "formats/metadata/KsMeta_photoshop.h"

#include "formats/metadata/KsMetaXmpIo.h"
#include "formats/metadata/KsReportRows.h"
#include "numerics/KsXmpToolkit.h"

using namespace KsMetaXmpIo;

namespace {

const char* const NS = kXmpNsPhotoshop;

} // namespace

KsMeta_photoshop::KsMeta_photoshop() : KsMetaBase(QStringLiteral("photoshop"))
{
    // The list type is spelled out because the addresses point to different item types, from which
    // no common type could be deduced; each converts to KsItemBase*. A new item must be named here
    // too, or the base class does not learn of it.
    for (KsItemBase* i : std::initializer_list<KsItemBase*>{
             &AuthorsPosition, &CaptionWriter, &Category, &City, &Country, &Credit, &DateCreated, &Headline,
             &ICCProfile, &Instructions, &SidecarForExtension, &Source, &State, &SupplementalCategories,
             &TransmissionReference, &Urgency, &StoredIPTCDigest, &ActualIPTCDigest, &Thumbnail})
        addItem(i);
}

KsMeta_photoshop::~KsMeta_photoshop() = default;

// Saves the four states, lets the base work on its items, then puts the states back. Saving has to
// come first, since afterwards a never-set item could not be told from a cleared one. The array
// size and both loop bounds must follow the length of kept.
void KsMeta_photoshop::markUnsetCleared()
{
    KsItemBase* const kept[] = {&DateCreated, &StoredIPTCDigest, &ActualIPTCDigest, &Thumbnail};
    int states[4];
    for (int i = 0; i < 4; ++i)
        states[i] = kept[i]->state();
    KsMetaBase::markUnsetCleared();
    for (int i = 0; i < 4; ++i)
        kept[i]->setState(states[i]);
}

// The IIM reader stores at priority 1, so the XMP copies (priority 2) win
// when the digests agree and are not read at all when they differ.
void KsMeta_photoshop::readXmp(const KsXMP& x, int iptcMatches)
{
    readString(x, NS, "ICCProfile", ICCProfile, 1);
    readString(x, NS, "SidecarForExtension", SidecarForExtension, 1);
    // Stands above the digest test, so the creation date is read at priority 2 even when the
    // digests differ.
    readDate(x, NS, "DateCreated", DateCreated, 2);
    if (!(iptcMatches & 1))
        return;
    readString(x, NS, "AuthorsPosition", AuthorsPosition, 2);
    readString(x, NS, "CaptionWriter", CaptionWriter, 2);
    readString(x, NS, "Category", Category, 2);
    readString(x, NS, "City", City, 2);
    readString(x, NS, "Country", Country, 2);
    readString(x, NS, "Credit", Credit, 2);
    readString(x, NS, "Headline", Headline, 2);
    readString(x, NS, "Instructions", Instructions, 2);
    readString(x, NS, "Source", Source, 2);
    readString(x, NS, "State", State, 2);
    readStringArray(x, NS, "SupplementalCategories", SupplementalCategories, 2);
    readString(x, NS, "TransmissionReference", TransmissionReference, 2);
    readInt(x, NS, "Urgency", Urgency, 2);
}

// Writes the same sixteen properties that readXmp knows; a property added to one belongs in the
// other, or it is lost on a round trip.
void KsMeta_photoshop::writeXmp(KsXMP& x)
{
    writeString(x, NS, "ICCProfile", ICCProfile);
    writeString(x, NS, "SidecarForExtension", SidecarForExtension);
    writeDate(x, NS, "DateCreated", DateCreated);
    writeString(x, NS, "AuthorsPosition", AuthorsPosition);
    writeString(x, NS, "CaptionWriter", CaptionWriter);
    writeString(x, NS, "Category", Category);
    writeString(x, NS, "City", City);
    writeString(x, NS, "Country", Country);
    writeString(x, NS, "Credit", Credit);
    writeString(x, NS, "Headline", Headline);
    writeString(x, NS, "Instructions", Instructions);
    writeString(x, NS, "Source", Source);
    writeString(x, NS, "State", State);
    writeStringArray(x, NS, "SupplementalCategories", SupplementalCategories, KsXMP::Bag);
    writeString(x, NS, "TransmissionReference", TransmissionReference);
    writeInt(x, NS, "Urgency", Urgency);
}

QString KsMeta_photoshop::legacyIptcRows() const
{
    QString rows;
    // The value parameter is generic, so one lambda serves texts, dates, lists and numbers. It
    // reads rows by reference and appends in call order.
    auto row = [&rows](const char* label, const KsItemBase& item, const auto& value) {
        if (item.isSet())
            rows += ksReportRow(QLatin1String(label), value);
    };
    row("Date created", DateCreated, DateCreated.value);
    row("Headline", Headline, Headline.value);
    row("Category", Category, Category.value);
    row("Suppl. categories", SupplementalCategories, SupplementalCategories.value);
    row("Instructions", Instructions, Instructions.value);
    row("Source", Source, Source.value);
    row("Trans. reference", TransmissionReference, TransmissionReference.value);
    row("Urgency", Urgency, Urgency.value);
    row("Author position", AuthorsPosition, AuthorsPosition.value);
    row("Caption writer", CaptionWriter, CaptionWriter.value);
    row("Credit", Credit, Credit.value);
    row("City", City, City.value);
    row("State", State, State.value);
    row("Country", Country, Country.value);
    row("Stored IPTC digest", StoredIPTCDigest, StoredIPTCDigest.value);
    row("Actual IPTC digest", ActualIPTCDigest, ActualIPTCDigest.value);
    return rows.isEmpty() ? rows : ksReportHeadingRow(QStringLiteral("Legacy IPTC")) + rows;
}

QString KsMeta_photoshop::resourceRows() const
{
    QString rows;
    if (ICCProfile.isSet()) rows += ksReportRow(QStringLiteral("ICC profile"), ICCProfile.value);
    if (SidecarForExtension.isSet()) rows += ksReportRow(QStringLiteral("Parent file type"), SidecarForExtension.value);
    // Only the size of the thumbnail is shown, never its bytes.
    if (Thumbnail.isSet())
        rows += ksReportRow(QStringLiteral("Thumbnail"), QStringLiteral("%1 bytes").arg(Thumbnail.value.size()));
    return rows.isEmpty() ? rows : ksReportHeadingRow(QStringLiteral("Photoshop resources")) + rows;
}

QString KsMeta_photoshop::reportRows() const
{
    return legacyIptcRows() + resourceRows();
}
