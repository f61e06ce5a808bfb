/*
 * Walks an IPTC-IIM block dataset by dataset and stores the texts in four metadata schemas.
 * readIptcIim takes the digest and hands a working copy to readIimDatasets, which undoes word
 * reversal, checks lengths before reading data and passes the decoded text to applyIimDataset.
 * Small store functions then give each property its form, such as plain text, list, number or date
 * part. Values go straight into the shared targets, so what precedes a damaged dataset stays
 * stored. Dataset order matters, since 1:90 sets the character set for those after it.
 */
#include "formats/metadata/KsIptcIim.h"

#include "core/KsEx.h"
#include "formats/metadata/KsLangAltStore.h"
#include "formats/metadata/KsMeta_dc.h"
#include "formats/metadata/KsMeta_iptcCore.h"
#include "formats/metadata/KsMeta_photoshop.h"
#include "formats/metadata/KsMeta_xmp.h"
#include "io/KsMemoryStream.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {

const int kMarker = 0x1C;
// KsItem::set accepts an equal priority, so the last of several plain texts for one property wins,
// while a value held at priority 2 or more stays.
const int kPriority = 1;

// Some writers store the block with the bytes of every 32-bit word
// reversed; the one to three bytes after the last whole word stay.
void reverseWords(QByteArray& block)
{
    char* p = block.data();
    for (int i = 0; i + 4 <= block.size(); i += 4)
        std::reverse(p + i, p + i + 4);
}

// A block normally starts with the marker. Dataset 2:5 may begin 1C 02 05 00; with that word
// reversed it reads 00 05 02 1C, so the marker turns up in the fourth byte.
bool isWordReversed(const QByteArray& block)
{
    return block.size() >= 4 && uint8_t(block.at(0)) != kMarker && uint8_t(block.at(3)) == kMarker;
}

KsEx datasetError(int recordNumber, int dataset, int64_t pos, const char* what)
{
    return KsEx(QStringLiteral("IPTC-IIM dataset %1:%2 at offset %3: %4")
                    .arg(recordNumber)
                    .arg(dataset)
                    .arg(pos)
                    .arg(QLatin1String(what)));
}

// The data length of a dataset header at pos; header receives its size.
// An extended length names the count of its length octets in the low 15
// bits; more than four of them could not be a length this block holds.
uint64_t datasetLength(KsByteStream& s, int64_t pos, int64_t size, int recordNumber, int dataset, int64_t& header)
{
    const uint16_t length = s.getUInt16();
    header = 5;
    if (!(length & 0x8000))
        return length;
    const int octets = length & 0x7FFF;
    if (octets < 1 || octets > 4)
        throw datasetError(recordNumber, dataset, pos, "invalid extended length");
    // The caller's loop vouches for five bytes only, so the length octets need their own check
    // before they are read.
    if (pos + 5 + octets > size)
        throw datasetError(recordNumber, dataset, pos, "header runs past the end of the block");
    // The high octet comes first: a length field of 0x8004 followed by 00 01 00 00 gives 65536 and
    // a header of 9 bytes. Four octets at most keep the result within 32 bits.
    uint64_t v = 0;
    for (int i = 0; i < octets; ++i)
        v = (v << 8) | s.getUInt8();
    header += octets;
    return v;
}

// Repeated datasets carry one entry each, so the held list is copied, extended and stored again.
// Against a list held above priority 1 the store is refused and the new entry is dropped.
void appendToList(KsItem<QList<QString>>& item, const QString& text)
{
    QStringList list = item.isSet() ? QStringList(item.value) : QStringList();
    list.append(text);
    item.set(list, kPriority);
}

// A known code becomes its name, so "003" is stored as "Archive material"; text that is no known
// code is kept, trimmed.
void storeGenre(KsItem<QString>& item, const QString& text)
{
    const QString trimmed = text.trimmed();
    item.set(iptcGenreNames().value(trimmed, trimmed), kPriority);
}

// Only a single digit counts: "5" stores 5, while "10" and an empty text leave the item alone.
void storeUrgency(KsItem<int>& item, const QString& text)
{
    if (text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9'))
        item.set(text.at(0).unicode() - '0', kPriority);
}

// "IPR:number:subject:matter:detail" keeps the three names.
void storeSubjectReference(KsItem<QList<QString>>& item, const QString& text)
{
    // split keeps empty parts, so "IPR:04000000:Economy::" still has five and stores "Economy::".
    // Text with another number of parts is ignored.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() == 5)
        appendToList(item, QStringLiteral("%1:%2:%3").arg(parts.at(2), parts.at(3), parts.at(4)));
}

// Date and time datasets each keep the other part of the held value.
void storeDatePart(KsItem<KsDate>& item, const QString& text)
{
    KsDate parsed;
    if (!parsed.fromIsoText(text))
        return;
    // Starting from the held value keeps a time stored earlier, so the date and time datasets may
    // come in either order.
    KsDate d = item.isSet() ? item.value : KsDate();
    d.setDate(parsed.year(), parsed.month(), parsed.day());
    item.set(d, kPriority);
}

void storeTimePart(KsItem<KsDate>& item, const QString& text)
{
    KsDate parsed;
    if (!parsed.fromIsoTime(text))
        return;
    // Here the parsed time is the base and takes over the held date; an unset item supplies the
    // default date until a date dataset arrives.
    const KsDate held = item.isSet() ? item.value : KsDate();
    parsed.setDate(held.year(), held.month(), held.day());
    item.set(parsed, kPriority);
}

void storeText(KsItem<QString>& item, const QString& text)
{
    item.set(text, kPriority);
}

void applyPhotoshopText(int dataset, const QString& text, KsMeta_photoshop& p)
{
    switch (dataset) {
    case 15: storeText(p.Category, text); break;
    case 40: storeText(p.Instructions, text); break;
    case 85: storeText(p.AuthorsPosition, text); break;
    case 90: storeText(p.City, text); break;
    case 95: storeText(p.State, text); break;
    case 101: storeText(p.Country, text); break;
    case 103: storeText(p.TransmissionReference, text); break;
    case 105: storeText(p.Headline, text); break;
    case 110: storeText(p.Credit, text); break;
    case 115: storeText(p.Source, text); break;
    case 122: storeText(p.CaptionWriter, text); break;
    default: break;
    }
}

} // namespace

const QHash<QString, QString>& iptcGenreNames()
{
    // Built on the first call and kept for the rest of the run, so callers may hold on to the
    // reference.
    static const QHash<QString, QString> names = {
        {QStringLiteral("001"), QStringLiteral("Current")},
        {QStringLiteral("002"), QStringLiteral("Analysis")},
        {QStringLiteral("003"), QStringLiteral("Archive material")},
        {QStringLiteral("004"), QStringLiteral("Background")},
        {QStringLiteral("005"), QStringLiteral("Feature")},
        {QStringLiteral("006"), QStringLiteral("Forecast")},
        {QStringLiteral("007"), QStringLiteral("History")},
        {QStringLiteral("008"), QStringLiteral("Obituary")},
        {QStringLiteral("009"), QStringLiteral("Opinion")},
        {QStringLiteral("010"), QStringLiteral("Polls & Surveys")},
        {QStringLiteral("011"), QStringLiteral("Profile")},
        {QStringLiteral("012"), QStringLiteral("Results Listings & Tables")},
        {QStringLiteral("013"), QStringLiteral("Side bar & Supporting information")},
        {QStringLiteral("014"), QStringLiteral("Summary")},
        {QStringLiteral("015"), QStringLiteral("Transcript & Verbatim")},
        {QStringLiteral("016"), QStringLiteral("Interview")},
        {QStringLiteral("017"), QStringLiteral("From the Scene")},
        {QStringLiteral("018"), QStringLiteral("Retrospective")},
        {QStringLiteral("019"), QStringLiteral("Statistics")},
        {QStringLiteral("020"), QStringLiteral("Update")},
        {QStringLiteral("021"), QStringLiteral("Wrap-up")},
        {QStringLiteral("022"), QStringLiteral("Press Release")},
        {QStringLiteral("023"), QStringLiteral("Quote")},
        {QStringLiteral("024"), QStringLiteral("Press-digest")},
        {QStringLiteral("025"), QStringLiteral("Review")},
        {QStringLiteral("026"), QStringLiteral("Curtain raiser")},
        {QStringLiteral("027"), QStringLiteral("Actuality")},
        {QStringLiteral("028"), QStringLiteral("Question and answer")},
        {QStringLiteral("029"), QStringLiteral("Music")},
        {QStringLiteral("030"), QStringLiteral("Response to a question")},
        {QStringLiteral("031"), QStringLiteral("Raw sound")},
        {QStringLiteral("032"), QStringLiteral("Scener")},
        {QStringLiteral("033"), QStringLiteral("Text only")},
        {QStringLiteral("034"), QStringLiteral("Voicer")},
        {QStringLiteral("035"), QStringLiteral("Fixture")},
    };
    return names;
}

// The count must already be checked against the block, because the buffer is allocated at that
// size and starts uninitialised. Latin-1 maps each byte to one character; in UTF-8, invalid bytes
// become replacement characters.
QString readIimText(KsByteStream& stream, uint32_t count, bool latin1)
{
    QByteArray bytes(int(count), Qt::Uninitialized);
    stream.read(bytes.data(), count);
    return latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

void applyIimDataset(int recordNumber, int dataset, const QString& text, const KsIimTargets& r)
{
    if (recordNumber != 2)
        return;
    switch (dataset) {
    case 4: storeGenre(r.iptcCore.IntellectualGenre, text); break;
    case 5: ksStoreLangAltText(r.dc.title, text); break;
    case 10: storeUrgency(r.photoshop.Urgency, text); break;
    case 12: storeSubjectReference(r.iptcCore.Subject, text); break;
    case 20: appendToList(r.photoshop.SupplementalCategories, text); break;
    case 25: appendToList(r.dc.subject, text); break;
    case 55: storeDatePart(r.photoshop.DateCreated, text); break;
    case 60: storeTimePart(r.photoshop.DateCreated, text); break;
    case 62: storeDatePart(r.xmpBasic.CreateDate, text); break;
    case 63: storeTimePart(r.xmpBasic.CreateDate, text); break;
    case 80: appendToList(r.dc.creator, text); break;
    case 92: storeText(r.iptcCore.Location, text); break;
    case 100: storeText(r.iptcCore.CountryCode, text); break;
    case 116: ksStoreLangAltText(r.dc.rights, text); break;
    case 120: ksStoreLangAltText(r.dc.description, text); break;
    default: applyPhotoshopText(dataset, text, r.photoshop); break;
    }
}

// A dataset whose data would run past the end of the block is refused
// whole, so a cut-off copy never replaces a good value with an empty one.
void readIimDatasets(QByteArray& block, const KsIimTargets& r)
{
    if (isWordReversed(block))
        reverseWords(block);
    KsMemoryStream s(block.data(), uint32_t(block.size()));
    // Lengths are stored high byte first: 00 0A is 10.
    s.setByteOrder(0);
    const int64_t size = block.size();
    bool latin1 = true;
    // Five bytes are the shortest header, so a smaller remainder ends the walk without an error,
    // as does a byte other than the marker, such as padding.
    for (int64_t pos = 0; size - pos >= 5;) {
        s.seek(pos);
        if (s.getUInt8() != kMarker)
            return;
        const int recordNumber = s.getUInt8();
        const int dataset = s.getUInt8();
        int64_t header = 5;
        const uint64_t length = datasetLength(s, pos, size, recordNumber, dataset, header);
        // The header is known to fit, so the difference is not negative and the cast cannot wrap.
        // With 20 bytes left and a 5-byte header, a length of 15 passes and 16 throws.
        if (length > uint64_t(size - pos - header))
            throw datasetError(recordNumber, dataset, pos, "data runs past the end of the block");
        const QString text = readIimText(s, uint32_t(length), latin1);
        applyIimDataset(recordNumber, dataset, text, r);
        // ESC % G announces UTF-8; any other value returns to Latin-1. The escape is plain ASCII,
        // so it decodes alike either way.
        if (recordNumber == 1 && dataset == 90)
            latin1 = !text.startsWith(QLatin1String("\x1b%G"));
        pos += header + int64_t(length);
    }
}

void readIptcIim(const QByteArray& block, const KsIimTargets& r)
{
    // Hashed before any word reversal, so the digest describes the block as it was passed in.
    const QByteArray digest = QCryptographicHash::hash(block, QCryptographicHash::Md5).toHex();
    r.photoshop.ActualIPTCDigest.set(QString::fromLatin1(digest), kPriority);
    // The walk may reverse words in place; data() detaches this copy from the shared bytes, so the
    // caller's block stays unchanged.
    QByteArray bytes = block;
    try {
        readIimDatasets(bytes, r);
    } catch (const KsEx& e) {
        if (r.errors)
            r.errors->append(e.message());
    } catch (...) {
        if (r.errors)
            r.errors->append(QStringLiteral("IPTC-IIM block could not be read"));
    }
}
