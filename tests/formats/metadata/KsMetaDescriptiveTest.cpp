/*
 * Writes the descriptive schemas into XMP packets, reads them back and checks which values
 * survive, which are refused and which report rows appear. Most tests fill a schema, write it, and
 * read the packet into a fresh schema or one that already holds values. The number given to
 * readXmp matters: some properties are read at 1 but not at 0. The fixture resets the settings and
 * colour codes shared by the whole process, since labels are translated through them. The last
 * test runs sample files through the same steps.
 */
#include "formats/metadata/KsMeta_dc.h"
#include "SampleFolder.h"
#include "formats/metadata/KsMeta_iptcCore.h"
#include "formats/metadata/KsMeta_photoshop.h"
#include "formats/metadata/KsMeta_xmp.h"
#include "formats/metadata/KsMeta_xmpRights.h"
#include "formats/metadata/KsReportRows.h"

#include "io/KsColorCode.h"
#include "io/KsIoDefaults.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The built-in Photo Mechanic colour codes ("Winner" is class 1,
// "Superior" class 3).
class KsMetaDescriptiveTest : public ::testing::Test
{
protected:
    // Both calls change state outside the fixture, so a test does not depend on the ones run
    // before it. TearDown drops the colour codes again for the tests that follow.
    void SetUp() override
    {
        ksSetIoDefaults(KsIoDefaults());
        ksForgetColorCodes();
    }
    void TearDown() override { ksForgetColorCodes(); }
};

// Puts the default text first and then at most one translation; an empty lang means none.
KsLangAlt alt(const QString& def, const QString& lang = QString(), const QString& text = QString())
{
    KsLangAlt a;
    a.append(KsLangAlt::defaultLanguage(), def);
    if (!lang.isEmpty())
        a.append(lang, text);
    return a;
}

QString prefs(const KsXMP& x)
{
    QString p;
    x.getString(kXmpNsPhotoMechanic, "Prefs", p);
    return p;
}

} // namespace

TEST_F(KsMetaDescriptiveTest, XmpBasicPrefs)
{
    KsXMP x;
    x.setString(kXmpNsPhotoMechanic, "Prefs", QStringLiteral("keep"));
    KsMeta_xmp none;
    // A schema with nothing set leaves an existing Prefs alone and does not create the xmp
    // namespace.
    none.writeXmp(x);
    EXPECT_EQ(prefs(x), QStringLiteral("keep"));
    EXPECT_FALSE(x.hasNamespace(kXmpNsXmp));

    KsMeta_xmp rated;
    rated.Rating.set(3, 1);
    rated.writeXmp(x);
    // The four fields are tagged, colour class, rating and number. Unset parts are written as 0,
    // the unset number as -1 padded to five characters.
    EXPECT_EQ(prefs(x), QStringLiteral("0:0:3:-0001"));

    KsMeta_xmp tagged;
    tagged.Tagged.set(true, 1);
    // The class is found regardless of case: "superior" is written as 3.
    tagged.Label.set(QStringLiteral("superior"), 1);
    tagged.Rating.set(4, 1);
    tagged.writeXmp(x);
    EXPECT_EQ(prefs(x), QStringLiteral("1:3:4:-0001"));

    KsXMP parts;
    KsMeta_xmp unset;
    // Writes a rating of 0 although nothing is set. The argument 2 leaves Prefs out, while 1 below
    // writes it. Starting rating at -1 shows that the 0 really came from the packet.
    unset.writeRatingAndLabel(parts, 2);
    double rating = -1;
    EXPECT_TRUE(parts.getFloat(kXmpNsXmp, "Rating", rating));
    EXPECT_EQ(rating, 0.0);
    EXPECT_FALSE(parts.hasProperty(kXmpNsPhotoMechanic, "Prefs"));
    unset.writeRatingAndLabel(parts, 1);
    EXPECT_EQ(prefs(parts), QStringLiteral("0:0:0:-0001"));

    // Padding is to five characters with the sign counted, so -1 becomes "-0001"; longer numbers
    // are not cut.
    EXPECT_EQ(KsMeta_xmp::prefsNumberText(12), QStringLiteral("00012"));
    EXPECT_EQ(KsMeta_xmp::prefsNumberText(-1), QStringLiteral("-0001"));
    EXPECT_EQ(KsMeta_xmp::prefsNumberText(1234567), QStringLiteral("1234567"));

    // An empty class field is accepted and gives no label. The first field counts as tagged when
    // it is "1", but not as "01" or with a leading blank. A class in Prefs beats the xmp label, so
    // "Superior" with class 1 ends as "Winner", while an xmp rating of 5 beats the 2 in Prefs.
    // "Elsewhere" beside class 0 ends as an empty label at priority 2.
    const struct {
        const char* label; // xmp "Label" of the packet, null for none
        const char* rating;
        const char* prefs;
        bool tagged;
        const char* heldLabel;
        int labelPriority;
        float heldRating;
        int prefsNumber;
    } reads[] = {
        {nullptr, nullptr, "1::3:00012", true, "", 0, 3, 12},
        {nullptr, nullptr, "01:0:0:0", false, "", 0, 0, 0},
        {nullptr, nullptr, " 1:0:0:0", false, "", 0, 0, 0},
        {"Superior", nullptr, "0:1:0:00000", false, "Winner", 0, 0, 0},
        {"Elsewhere", nullptr, "0:0:0:00000", false, "", 2, 0, 0},
        {nullptr, "5", "0:0:2:00000", false, "", 0, 5, 0},
    };
    for (const auto& c : reads) {
        SCOPED_TRACE(c.prefs);
        KsXMP p;
        if (c.label)
            p.setString(kXmpNsXmp, "Label", QLatin1String(c.label));
        if (c.rating)
            p.setString(kXmpNsXmp, "Rating", QLatin1String(c.rating));
        p.setString(kXmpNsPhotoMechanic, "Prefs", QLatin1String(c.prefs));
        KsMeta_xmp s;
        s.readXmp(p, 0);
        EXPECT_EQ(s.Tagged.value, c.tagged);
        EXPECT_EQ(s.Label.value, QLatin1String(c.heldLabel));
        EXPECT_EQ(s.Label.priority(), c.labelPriority);
        EXPECT_EQ(s.Rating.value, c.heldRating);
        EXPECT_EQ(s.PrefsNumber.value, c.prefsNumber);
    }
    // Prefs must have exactly four fields; with three or five none of its parts is used.
    for (const char* bad : {"1:2:3", "1:2:3:4:5"}) {
        KsXMP p;
        p.setString(kXmpNsPhotoMechanic, "Prefs", QLatin1String(bad));
        KsMeta_xmp s;
        s.readXmp(p, 0);
        EXPECT_FALSE(s.Tagged.isSet() || s.Rating.isSet() || s.Label.isSet()) << bad;
    }
}

TEST_F(KsMetaDescriptiveTest, XmpBasicDatesAndReport)
{
    KsDate held;
    held.setDate(2012, 5, 1);
    held.setTime(10, 0, 0);
    KsDate read = held;
    // Half a second later and with a zone: this still counts as the held time, so the packet's
    // date is taken and adds +02:00.
    read.setTime(10, 0, 0.5f);
    read.setZone(1, 2, 0, KsDate::ZonePresent);
    KsXMP x;
    x.setDate(kXmpNsXmp, "ModifyDate", read);
    KsMeta_xmp s;
    s.ModifyDate.set(held, 1);
    s.readXmp(x, 0);
    EXPECT_EQ(s.ModifyDate.value.toString(QLatin1Char('T')), QStringLiteral("2012-05-01T10:00:00+02:00"));
    // A full minute apart is a different time, so the held date stays and gains no zone. A fresh
    // schema is needed because s has already taken the first date.
    KsDate later = read;
    later.setTime(10, 1, 0);
    x.setDate(kXmpNsXmp, "ModifyDate", later);
    KsMeta_xmp s2;
    s2.ModifyDate.set(held, 1);
    s2.readXmp(x, 0);
    EXPECT_EQ(s2.ModifyDate.value.toString(QLatin1Char('T')), QStringLiteral("2012-05-01T10:00:00"));

    KsMeta_xmp tool;
    tool.CreatorTool.set(QStringLiteral("mine"), 1);
    x.setString(kXmpNsXmp, "CreatorTool", QStringLiteral("theirs"));
    // The tool held at priority 1 is not replaced by the packet's.
    tool.readXmp(x, 0);
    EXPECT_EQ(tool.CreatorTool.value, QStringLiteral("mine"));

    KsMeta_xmp sidecar;
    // These two dates are left out of the clearing. A never-set item is ignored in a merge, so a
    // sidecar without them cannot clear those of the image.
    sidecar.markUnsetCleared();
    EXPECT_EQ(sidecar.CreateDate.state(), KsItemBase::NeverSet);
    EXPECT_EQ(sidecar.MetadataDate.state(), KsItemBase::NeverSet);
    EXPECT_EQ(sidecar.Rating.state(), KsItemBase::Cleared);

    KsMeta_xmp tagged;
    tagged.Tagged.set(false, 1);
    // A set false is reported as "No"; the state decides whether there is a row, not the value.
    EXPECT_EQ(tagged.reportRows(), ksReportHeadingRow(QStringLiteral("XMP Basic")) + ksReportRow(QStringLiteral("Tagged"), QStringLiteral("No")));
}

TEST_F(KsMetaDescriptiveTest, RightsAndDublinCoreRoundTrip)
{
    // Each item of both schemas gets a value, because the loops below expect every one to be set
    // after reading. A new item needs a value here as well.
    KsMeta_xmpRights rights;
    rights.Certificate.set(QStringLiteral("cert"), 1);
    rights.Marked.set(false, 1);
    rights.Owner.set({QStringLiteral("a"), QStringLiteral("b")}, 1);
    rights.UsageTerms.set(alt(QStringLiteral("terms"), QStringLiteral("de"), QStringLiteral("Bedingungen")), 1);
    rights.WebStatement.set(QStringLiteral("http://x"), 1);
    KsMeta_dc dc;
    KsDate d;
    d.setDate(2001, 2, 3);
    dc.contributor.set({QStringLiteral("c")}, 1);
    dc.coverage.set(QStringLiteral("cov"), 1);
    // Deliberately not in alphabetical order, so a sorted result would fail the comparison.
    dc.creator.set({QStringLiteral("z"), QStringLiteral("a")}, 1);
    dc.date.set({d}, 1);
    dc.description.set(alt(QStringLiteral("desc"), QStringLiteral("fr"), QStringLiteral("la desc")), 1);
    dc.format.set(QStringLiteral("image/jpeg"), 1);
    dc.identifier.set(QStringLiteral("id"), 1);
    dc.language.set({QStringLiteral("en")}, 1);
    dc.publisher.set({QStringLiteral("p")}, 1);
    dc.relation.set({QStringLiteral("r")}, 1);
    dc.rights.set(alt(QStringLiteral("(c)")), 1);
    dc.source.set(QStringLiteral("src"), 1);
    dc.subject.set({QStringLiteral("k1"), QStringLiteral("k2")}, 1);
    dc.title.set(alt(QStringLiteral("t")), 1);
    dc.type.set({QStringLiteral("Image")}, 1);
    KsXMP x;
    rights.writeXmp(x);
    dc.writeXmp(x);
    // Starts as true, so the false must have been written and read.
    bool marked = true;
    EXPECT_TRUE(x.getBool(kXmpNsXmpRights, "Marked", marked));
    EXPECT_FALSE(marked);
    // Read back from the packet, parsed again: translations included.
    KsXMP p;
    // Going through text also covers serializing and parsing, not just the packet in memory.
    p.parse(x.serialize(true));
    KsMeta_xmpRights r2;
    KsMeta_dc dc2;
    r2.readXmp(p, 0);
    dc2.readXmp(p, 0);
    for (int i = 0; i < r2.itemCount(); ++i)
        EXPECT_TRUE(r2.item(i)->isSet()) << i;
    for (int i = 0; i < dc2.itemCount(); ++i)
        EXPECT_TRUE(dc2.item(i)->isSet()) << i;
    EXPECT_EQ(r2.UsageTerms.value, rights.UsageTerms.value);
    EXPECT_EQ(r2.Owner.value, rights.Owner.value);
    EXPECT_EQ(dc2.description.value, dc.description.value);
    EXPECT_EQ(dc2.creator.value, dc.creator.value);
    EXPECT_EQ(dc2.subject.value, dc.subject.value);
    EXPECT_EQ(dc2.date.value.size(), 1);
    EXPECT_EQ(dc2.format.value, QStringLiteral("image/jpeg"));
    EXPECT_TRUE(r2.reportRows().contains(QStringLiteral("False")));

    // A held IIM title keeps its main text; only the same text adds languages.
    const struct {
        KsLangAlt packet;
        bool taken;
    } titles[] = {
        {alt(QStringLiteral("T"), QStringLiteral("de"), QStringLiteral("Te")), true},
        {alt(QStringLiteral("t"), QStringLiteral("de"), QStringLiteral("Te")), false},
    };
    // The comparison of main texts is case-sensitive: "T" agrees and adds the German entry, giving
    // 2 entries, while "t" does not and leaves 1.
    for (const auto& c : titles) {
        KsXMP tp;
        tp.setLangAlt(kXmpNsDc, "title", c.packet);
        KsMeta_dc held;
        held.title.set(alt(QStringLiteral("T")), 1);
        held.readXmp(tp, 0);
        EXPECT_EQ(held.title.value.count(), c.taken ? 2 : 1);
    }
    KsMeta_dc empty;
    // p still holds both namespaces from the packet above. Writing an empty schema removes its old
    // properties, unlike the Prefs of the basic schema, which stay.
    empty.writeXmp(p);
    KsMeta_xmpRights noRights;
    noRights.writeXmp(p);
    EXPECT_FALSE(p.hasNamespace(kXmpNsDc));
    EXPECT_FALSE(p.hasNamespace(kXmpNsXmpRights));
    EXPECT_EQ(empty.reportRows(), QString());
}

TEST_F(KsMetaDescriptiveTest, PhotoshopDigestsGateIptc)
{
    KsMeta_photoshop s;
    s.AuthorsPosition.set(QStringLiteral("ap"), 1);
    s.CaptionWriter.set(QStringLiteral("cw"), 1);
    s.Category.set(QStringLiteral("cat"), 1);
    s.City.set(QStringLiteral("city"), 1);
    s.Country.set(QStringLiteral("c"), 1);
    s.Credit.set(QStringLiteral("cr"), 1);
    KsDate d;
    d.setDate(2019, 7, 4);
    s.DateCreated.set(d, 1);
    s.Headline.set(QStringLiteral("h"), 1);
    s.ICCProfile.set(QStringLiteral("sRGB"), 1);
    s.Instructions.set(QStringLiteral("i"), 1);
    s.SidecarForExtension.set(QStringLiteral("CR2"), 1);
    s.Source.set(QStringLiteral("src"), 1);
    s.State.set(QStringLiteral("st"), 1);
    s.SupplementalCategories.set({QStringLiteral("x"), QStringLiteral("y")}, 1);
    s.TransmissionReference.set(QStringLiteral("tr"), 1);
    s.Urgency.set(3, 1);
    s.StoredIPTCDigest.set(QStringLiteral("abc"), 1);
    s.Thumbnail.set(QByteArray(10, 'j'), 1);
    KsXMP x;
    s.writeXmp(x);
    KsMeta_photoshop all;
    all.readXmp(x, 1);
    // The first sixteen items are the ones an XMP packet can carry; the digests and the thumbnail
    // come after them. The loop depends on this registration order.
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(all.item(i)->isSet()) << i;
    EXPECT_FALSE(all.StoredIPTCDigest.isSet() || all.ActualIPTCDigest.isSet() || all.Thumbnail.isSet());
    EXPECT_EQ(all.SupplementalCategories.value, s.SupplementalCategories.value);
    // Values read from the packet arrive at priority 2, above the 1 at which IIM data is stored.
    EXPECT_EQ(all.City.priority(), 2);

    KsMeta_photoshop gated;
    // With 0 the headline is held back, while the date, the profile and the sidecar extension are
    // still read.
    gated.readXmp(x, 0);
    EXPECT_FALSE(gated.Headline.isSet());
    EXPECT_TRUE(gated.DateCreated.isSet() && gated.ICCProfile.isSet() && gated.SidecarForExtension.isSet());

    KsMeta_photoshop urgent;
    // Priority 3 is above the packet's 2, so 9 stays and the 3 in the packet is ignored.
    urgent.Urgency.set(9, 3);
    urgent.readXmp(x, 1);
    EXPECT_EQ(urgent.Urgency.value, 9);

    // A sidecar's schema cannot carry the resource values: they must not
    // clear the image file's digests and thumbnail in a merge.
    KsMeta_photoshop sidecar;
    sidecar.readXmp(x, 1);
    sidecar.markUnsetCleared();
    EXPECT_EQ(sidecar.StoredIPTCDigest.state(), KsItemBase::NeverSet);
    EXPECT_EQ(sidecar.Thumbnail.state(), KsItemBase::NeverSet);
    KsMeta_photoshop image;
    image.StoredIPTCDigest.set(QStringLiteral("abc"), 1);
    image.Thumbnail.set(QByteArray(4, 't'), 1);
    // The sidecar's digest and thumbnail are still NeverSet and therefore skipped; a Cleared state
    // with an equal stamp would have replaced both.
    image.mergeFrom(sidecar);
    EXPECT_TRUE(image.StoredIPTCDigest.isSet());
    EXPECT_TRUE(image.Thumbnail.isSet());

    KsMeta_photoshop thumb;
    thumb.Thumbnail.set(QByteArray(10, 'j'), 1);
    // x holds sixteen photoshop properties at this point. A schema with nothing but a thumbnail
    // has none to write, so the whole namespace goes.
    thumb.writeXmp(x);
    EXPECT_FALSE(x.hasNamespace(kXmpNsPhotoshop));
    // The thumbnail is reported by its size, not its content.
    EXPECT_EQ(thumb.reportRows(), ksReportHeadingRow(QStringLiteral("Photoshop resources"))
                                      + ksReportRow(QStringLiteral("Thumbnail"), QStringLiteral("10 bytes")));
}

TEST_F(KsMetaDescriptiveTest, IptcCoreContactInfo)
{
    KsMeta_iptcCore s;
    KsMeta_iptcCore::ContactInfo info;
    // With one field filled the whole structure is written; the city then exists in the packet as
    // an empty string. The variable below starts as "unset" to tell that from a missing field.
    info.email = QStringLiteral("a@b");
    s.CreatorContactInfo.set(info, 1);
    s.CountryCode.set(QStringLiteral("DEU"), 1);
    s.IntellectualGenre.set(QStringLiteral("g"), 1);
    s.Scene.set({QStringLiteral("011100"), QStringLiteral("011200")}, 1);
    s.Location.set(QStringLiteral("loc"), 1);
    // Set here to show that writeXmp leaves it out; the read at 1 below finds no subject.
    s.Subject.set({QStringLiteral("never written")}, 1);
    KsXMP x;
    s.writeXmp(x);
    QString city = QStringLiteral("unset");
    EXPECT_TRUE(x.getStringField(kXmpNsIptcCore, "CreatorContactInfo", "CiAdrCity", city));
    EXPECT_EQ(city, QString());
    KsMeta_iptcCore r;
    // At 0 the country code is not taken from the packet; the same packet read at 1 supplies it.
    r.readXmp(x, 0);
    EXPECT_FALSE(r.CountryCode.isSet());
    r.readXmp(x, 1);
    EXPECT_EQ(r.CreatorContactInfo.value, info);
    EXPECT_EQ(r.Scene.value, s.Scene.value);
    EXPECT_EQ(r.Location.value, QStringLiteral("loc"));
    EXPECT_FALSE(r.Subject.isSet());

    KsXMP cityOnly;
    cityOnly.setStringField(kXmpNsIptcCore, "CreatorContactInfo", "CiAdrCity", QStringLiteral("Town"));
    // The structure is replaced as a unit: r held an email address, and a packet with just a city
    // leaves it empty.
    r.readXmp(cityOnly, 1);
    EXPECT_EQ(r.CreatorContactInfo.value.city, QStringLiteral("Town"));
    EXPECT_EQ(r.CreatorContactInfo.value.email, QString());

    KsMeta_iptcCore scene;
    scene.Scene.set({QStringLiteral("a"), QStringLiteral("b")}, 1);
    EXPECT_EQ(scene.reportRows(), ksReportHeadingRow(QStringLiteral("Iptc4xmpCore")) + ksReportRow(QStringLiteral("Scene"), QStringList{"a", "b"}));
    KsMeta_iptcCore blank;
    // Set, but with each field empty: no row and no heading appear.
    blank.CreatorContactInfo.set({}, 1);
    EXPECT_EQ(blank.reportRows(), QString());
}

// Sidecars written by other programs, read through the schemas.
TEST_F(KsMetaDescriptiveTest, SampleSidecars)
{
    const QDir dir(ksSamplePath(QStringLiteral("xmp")));
    // A missing sample folder skips the test, whereas an existing folder without sidecars fails
    // it.
    if (!dir.exists())
        GTEST_SKIP() << "samples not found at " << dir.path().toStdString();
    const QStringList names = dir.entryList({QStringLiteral("*.xmp")}, QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        KsXMP x;
        x.parse(f.readAll());
        KsMeta_dc dc;
        KsMeta_xmp basic;
        KsMeta_photoshop ps;
        KsMeta_iptcCore core;
        KsMeta_xmpRights rights;
        // The schemas are handled through their base class, one after the other, on the same
        // parsed packet. Each must write something that parses again, whether or not its values
        // are compared afterwards.
        for (KsMetaBase* s : std::initializer_list<KsMetaBase*>{&dc, &basic, &ps, &core, &rights}) {
            s->readXmp(x, 1);
            KsXMP out;
            s->writeXmp(out);
            KsXMP back;
            back.parse(out.serialize(true));
            // Written and read again, every set value comes back set.
            auto* again = s == &dc ? static_cast<KsMetaBase*>(new KsMeta_dc) : nullptr;
            // The comparison item by item is made for the Dublin Core schema; for the others the
            // pointer is null.
            if (again) {
                again->readXmp(back, 1);
                // An empty array is not written, so it does not come back.
                for (int i = 0; i < s->itemCount(); ++i) {
                    // The cast succeeds for lists of strings and gives null for other item types,
                    // which are then expected back whenever they are set.
                    const auto* list = dynamic_cast<const KsItem<QList<QString>>*>(s->item(i));
                    const bool empty = list && list->value.isEmpty();
                    // Works both ways: an unset item must not appear after the round trip either.
                    EXPECT_EQ(again->item(i)->isSet(), s->item(i)->isSet() && !empty) << i;
                }
                // Failed EXPECT checks do not leave the loop, so this line is still reached; an
                // ASSERT above it would leak the object.
                delete again;
            }
            // The rows are not looked at; the call is made to show that building them from foreign
            // data works without an exception.
            s->reportRows();
        }
        // For these samples at least one of the three must be set, so a reader that finds nothing
        // cannot pass unnoticed.
        if (name == QLatin1String("exiftool-9.74-example.xmp") || name.startsWith(QLatin1String("digikam-5.4"))) {
            EXPECT_TRUE(dc.subject.isSet() || dc.title.isSet() || dc.creator.isSet());
        }
    }
}
