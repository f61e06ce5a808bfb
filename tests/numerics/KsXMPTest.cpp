/*
 * Checks the XMP record class by writing properties, reading them back through typed getters, and
 * often serialising and parsing the packet in between. A global test environment starts the
 * toolkit before the first test and stops it after the last, so no test does so itself. Most tests
 * write to one namespace through SV, and rawText() shows the stored text where the exact written
 * form matters. Further tests cover refused values, foreign date forms, merges between records,
 * the Prefs text kept in step with label and rating, sample sidecars, and number parsing under
 * other locales and on several threads.
 */
#include "numerics/KsXMP.h"
#include "SampleFolder.h"
#include "numerics/KsXmpToolkit.h"

#include "core/KsEx.h"
#include "io/KsColorCode.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

// Googletest finds this by argument-dependent lookup, so it has to stand in the namespace of
// KsLangAlt and not in the unnamed one below. It only shapes failure messages.
void PrintTo(const KsLangAlt& alt, std::ostream* os)
{
    for (const KsLangAlt::Entry& e : alt.entries())
        *os << "(" << e.first.toStdString() << ", " << e.second.toStdString() << ") ";
}

namespace {

// The toolkit is started once for the whole test program, with settings
// of the test's own for the colour labels.
class XmpEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The path and the two names decide where QSettings looks, so they are set before the
        // toolkit starts.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        QCoreApplication::setOrganizationName(QStringLiteral("SorvaneTests"));
        QCoreApplication::setApplicationName(QStringLiteral("Xmp"));
        initXmpToolkit();
    }
    void TearDown() override { terminateXmpToolkit(); }

private:
    // QTemporaryDir removes its directory when destroyed, together with this environment.
    QTemporaryDir m_settings;
};

// The initialiser runs before main(), early enough for the environment to be registered before any
// test starts. Googletest takes ownership of the object, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new XmpEnvironment);

const char* const SV = kXmpNsSv;

// The caller owns the returned record; the tests put it in a unique_ptr. An exception from parse()
// passes through to the test.
KsXMP* reparsed(const KsXMP& x, bool withWrapper)
{
    auto* back = new KsXMP;
    back->parse(x.serialize(withWrapper));
    return back;
}

// Gives the text as stored, without typed conversion. An absent property reads as an empty string,
// since the result of getString() is not looked at.
QString rawText(const KsXMP& x, const char* ns, const char* name)
{
    QString text;
    x.getString(ns, name, text);
    return text;
}

} // namespace

TEST(KsXMPTest, TypedValuesSurviveSerialisation)
{
    KsDate date;
    date.setDate(2011, 7, 4);
    date.setTime(9, 5, 7.25f);
    // Sign, hours and minutes are separate, so this is the zone -05:30.
    date.setZone(-1, 5, 30, KsDate::ZonePresent);
    KsLangAlt alt;
    alt.append(QStringLiteral("x-default"), QStringLiteral("Sunset"));
    alt.append(QStringLiteral("de"), QStringLiteral("Sonnenuntergang \u00e4"));
    alt.append(QStringLiteral("fr"), QStringLiteral("Coucher"));

    KsXMP x;
    // The reals in this test are exact in binary, such as 2.5, 0.25 and 0.75, so they can be
    // compared with == after the trip through text.
    x.setInt(SV, "i", -42);
    x.setFloat(SV, "f", 2.5);
    x.setBool(SV, "b", true);
    // The accent tests the encoding, and the markup characters must be escaped in the packet and
    // restored on reading.
    x.setString(SV, "s", QStringLiteral("caf\u00e9 <&>"));
    x.setRational(SV, "r", 0.5);
    x.setDate(SV, "d", date);
    x.setLangAlt(SV, "alt", alt);
    x.setStringArray(SV, "sa", KsXMP::Seq, {QStringLiteral("a"), QStringLiteral("b")});
    x.setIntArray(SV, "ia", KsXMP::Bag, {1, -2, 3});
    x.setFloatArray(SV, "fa", KsXMP::Seq, {0.25f, 1.5f});
    x.setRationalArray(SV, "ra", KsXMP::Seq, {0.5f, 3.0f});
    x.setDateArray(SV, "da", KsXMP::Seq, {date});
    // The five field calls all name the struct "st", so each must add its field without disturbing
    // those before it.
    x.setIntField(SV, "st", "n", 7);
    x.setStringField(SV, "st", "t", QStringLiteral("text"));
    x.setBoolField(SV, "st", "b", false);
    x.setFloatField(SV, "st", "f", 0.75);
    x.setIntArrayField(SV, "st", "ia", KsXMP::Seq, {4, 5});

    // A rational is stored as a fraction in text, not as a decimal.
    EXPECT_EQ(rawText(x, SV, "r"), QStringLiteral("1/2"));
    // Both packet forms must carry the same data; only the surrounding xpacket instructions
    // differ.
    for (bool wrapper : {true, false}) {
        EXPECT_EQ(x.serialize(wrapper).contains("<?xpacket"), wrapper);
        std::unique_ptr<KsXMP> y(reparsed(x, wrapper));
        int i = 0;
        double f = 0, r = 0, sf = 0;
        // Each flag starts as the opposite of the value expected, so a getter that reports success
        // without writing would show.
        bool b = false, sb = true;
        QString s, st;
        KsDate d;
        KsLangAlt a;
        QStringList sa;
        QList<int> ia, sia;
        QList<float> fa, ra;
        QList<KsDate> da;
        int sn = 0;
        ASSERT_TRUE(y->getInt(SV, "i", i) && y->getFloat(SV, "f", f) && y->getBool(SV, "b", b));
        ASSERT_TRUE(y->getString(SV, "s", s) && y->getRational(SV, "r", r) && y->getDate(SV, "d", d));
        ASSERT_TRUE(y->getLangAlt(SV, "alt", a) && y->getStringArray(SV, "sa", sa) && y->getIntArray(SV, "ia", ia));
        ASSERT_TRUE(y->getFloatArray(SV, "fa", fa) && y->getRationalArray(SV, "ra", ra) && y->getDateArray(SV, "da", da));
        ASSERT_TRUE(y->getIntField(SV, "st", "n", sn) && y->getStringField(SV, "st", "t", st));
        ASSERT_TRUE(y->getBoolField(SV, "st", "b", sb) && y->getFloatField(SV, "st", "f", sf));
        ASSERT_TRUE(y->getIntArrayField(SV, "st", "ia", sia));
        EXPECT_EQ(i, -42);
        EXPECT_EQ(f, 2.5);
        EXPECT_TRUE(b);
        EXPECT_EQ(s, QStringLiteral("caf\u00e9 <&>"));
        EXPECT_EQ(r, 0.5);
        EXPECT_EQ(d.toString(QLatin1Char(' ')), date.toString(QLatin1Char(' ')));
        EXPECT_EQ(a, alt);
        EXPECT_EQ(sa, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
        EXPECT_EQ(ia, QList<int>({1, -2, 3}));
        EXPECT_EQ(fa, QList<float>({0.25f, 1.5f}));
        EXPECT_EQ(ra, QList<float>({0.5f, 3.0f}));
        ASSERT_EQ(da.size(), 1);
        EXPECT_TRUE(da.first() == date);
        EXPECT_EQ(sn, 7);
        EXPECT_EQ(st, QStringLiteral("text"));
        EXPECT_FALSE(sb);
        EXPECT_EQ(sf, 0.75);
        EXPECT_EQ(sia, QList<int>({4, 5}));
    }
}

TEST(KsXMPTest, Rationals)
{
    // Zero over zero reads as 0 and any other number over zero as infinity. The quotient is formed
    // in float, hence the 1/3 entry. Texts without a slash are refused, and so is 4294967295,
    // which does not fit a signed 32-bit integer.
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"0/0", true, 0.0},
        {"3/0", true, std::numeric_limits<double>::infinity()},
        {"1/3", true, double(1.0f / 3.0f)},
        {"-7/2", true, -3.5},
        {"2.5", false, 0},
        {"12", false, 0},
        {"4294967295/1", false, 0},
    };
    KsXMP x;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        x.setString(SV, "r", QString::fromLatin1(c.text));
        // The -1 must survive a refused text; the value column counts only in rows that succeed.
        double v = -1;
        EXPECT_EQ(x.getRational(SV, "r", v), c.ok);
        EXPECT_EQ(v, c.ok ? c.value : -1);
    }
}

// A getter of the wrong form answers false and leaves its output alone.
TEST(KsXMPTest, GettersOfTheWrongForm)
{
    KsXMP x;
    x.setString(SV, "text", QStringLiteral("abc"));
    x.setString(SV, "date", QStringLiteral("20x0"));
    x.setStringArray(SV, "mixed", KsXMP::Seq, {QStringLiteral("1"), QStringLiteral("two"), QStringLiteral("3")});
    x.setStringArray(SV, "rationals", KsXMP::Seq, {QStringLiteral("1/2"), QStringLiteral("x"), QStringLiteral("3/1")});
    // These start values are distinct from anything stored, so the checks after the failed reads
    // show that the outputs were not touched.
    int i = 5;
    double f = 5;
    bool b = true;
    QString s = QStringLiteral("kept");
    KsDate d;
    d.setDate(1999, 1, 1);
    EXPECT_FALSE(x.getInt(SV, "text", i));
    EXPECT_FALSE(x.getFloat(SV, "text", f));
    EXPECT_FALSE(x.getBool(SV, "text", b));
    EXPECT_FALSE(x.getDate(SV, "date", d));
    EXPECT_FALSE(x.getString(SV, "absent", s));
    EXPECT_EQ(i, 5);
    EXPECT_EQ(f, 5);
    EXPECT_TRUE(b);
    EXPECT_EQ(d.year(), 1999);
    EXPECT_EQ(s, QStringLiteral("kept"));

    QList<int> ints;
    EXPECT_FALSE(x.getIntArray(SV, "mixed", ints));
    // The integer reader stops at the first bad entry but keeps what it has read: "1" is there,
    // "two" ends it, and "3" is never reached.
    EXPECT_EQ(ints, QList<int>({1}));
    QList<float> rationals;
    // The rational reader skips a bad entry instead and still reports success, so 1/2 and 3/1 both
    // arrive.
    EXPECT_TRUE(x.getRationalArray(SV, "rationals", rationals));
    EXPECT_EQ(rationals, QList<float>({0.5f, 3.0f}));
    QStringList strings = {QStringLiteral("old")};
    EXPECT_FALSE(x.getStringArray(SV, "text", strings));
    // Array getters clear their output first, even when they then fail because the property is a
    // plain text.
    EXPECT_TRUE(strings.isEmpty());
    KsLangAlt alt;
    EXPECT_FALSE(x.getLangAlt(SV, "absent", alt));

    x.setStringArray(SV, "empty", KsXMP::Bag, {});
    // Writing an empty list leaves no property behind, so an empty array cannot be told from an
    // absent one.
    EXPECT_FALSE(x.hasProperty(SV, "empty"));
}

// The toolkit prints every conversion it refuses on the error stream; the
// typed getters refuse such texts, and arrays and structs, without asking
// it, and still take every form that it converts.
TEST(KsXMPTest, TypedGettersRefuseQuietly)
{
    KsXMP x;
    x.setString(SV, "rational", QStringLiteral("24/10"));
    x.setString(SV, "word", QStringLiteral("yes"));
    // The only element would convert, but the array around it is not a simple value and must be
    // refused.
    x.setStringArray(SV, "list", KsXMP::Seq, {QStringLiteral("1")});
    x.setIntField(SV, "record", "field", 1);
    int i = 0;
    double f = 0;
    bool b = false;
    // Capturing starts after the setup, so only output from the fifteen reads in the loop is
    // collected. Reading the captured text ends the capture.
    testing::internal::CaptureStderr();
    for (const char* name : {"rational", "word", "list", "record", "absent"}) {
        EXPECT_FALSE(x.getInt(SV, name, i)) << name;
        EXPECT_FALSE(x.getFloat(SV, name, f)) << name;
        EXPECT_FALSE(x.getBool(SV, name, b)) << name;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string());

    x.setString(SV, "hex", QStringLiteral("0x1F"));
    x.setString(SV, "signed", QStringLiteral("-12"));
    x.setString(SV, "float", QStringLiteral("2.5e1"));
    x.setString(SV, "truth", QStringLiteral("True"));
    // The accepted forms go beyond plain decimals: 0x1F is 31, 2.5e1 is 25, and a truth value may
    // be capitalised.
    EXPECT_TRUE(x.getInt(SV, "hex", i));
    EXPECT_EQ(i, 31);
    EXPECT_TRUE(x.getInt(SV, "signed", i));
    EXPECT_EQ(i, -12);
    EXPECT_TRUE(x.getFloat(SV, "float", f));
    EXPECT_EQ(f, 25.0);
    EXPECT_TRUE(x.getBool(SV, "truth", b));
    EXPECT_TRUE(b);
    // The struct that was refused as a whole above still gives up its field when that is asked for
    // by name.
    EXPECT_TRUE(x.getIntField(SV, "record", "field", i));
    EXPECT_EQ(i, 1);
}

TEST(KsXMPTest, DateZones)
{
    KsDate d;
    d.setDate(2010, 5, 1);
    d.setTime(12, 30, 45);
    KsXMP x;
    d.setZone(1, 0, 0, KsDate::ZonePresent);
    x.setDate(SV, "utc", d);
    d.setZone(-1, 5, 30, KsDate::ZonePresent);
    x.setDate(SV, "west", d);
    // A zone of zero offset leaves no mark in the text, neither "Z" nor "+00:00".
    EXPECT_EQ(rawText(x, SV, "utc"), QStringLiteral("2010-05-01T12:30:45"));
    EXPECT_EQ(rawText(x, SV, "west"), QStringLiteral("2010-05-01T12:30:45-05:30"));
    KsDate back;
    ASSERT_TRUE(x.getDate(SV, "west", back));
    // State, sign and minutes are checked apart, because a half-hour zone west of Greenwich would
    // expose a sign or minutes lost on the way.
    EXPECT_EQ(back.zoneState(), KsDate::ZonePresent);
    EXPECT_EQ(back.zoneSign(), -1);
    EXPECT_EQ(back.zoneMinutes(), 30);
    EXPECT_TRUE(currentXmpDateTime().isValid());
}

// Other programs write dates in the EXIF form, which the toolkit refuses;
// they are read, and written back in ISO 8601. A text in no date form
// reads as absent and is noted once for the record's errors.
TEST(KsXMPTest, DatesInTheExifFormAndUnreadableDates)
{
    struct Case
    {
        const char* text;
        int year, month, day, hour, minute;
        float seconds;
        int zoneSign, zoneHours, zoneMinutes; // zone sign 0: no zone
    };
    // Missing seconds or a missing time read as zero, the zone may lack its colon, and a "T" may
    // stand for the space. A final "Z" reads as no zone. The last row is already ISO 8601 and must
    // pass by the same getter.
    const Case cases[] = {
        {"2007:09:11 13:53:33", 2007, 9, 11, 13, 53, 33.0f, 0, 0, 0},
        {"2007:09:11 13:53", 2007, 9, 11, 13, 53, 0.0f, 0, 0, 0},
        {"2007:09:11", 2007, 9, 11, 0, 0, 0.0f, 0, 0, 0},
        {"2007:09:11 13:53:33.25", 2007, 9, 11, 13, 53, 33.25f, 0, 0, 0},
        {"2007:09:11 13:53:33+02:00", 2007, 9, 11, 13, 53, 33.0f, 1, 2, 0},
        {"2007:09:11T13:53-0530", 2007, 9, 11, 13, 53, 0.0f, -1, 5, 30},
        {"2007:09:11 13:53:33Z", 2007, 9, 11, 13, 53, 33.0f, 0, 0, 0},
        {"2007-09-11T13:53:33+02:00", 2007, 9, 11, 13, 53, 33.0f, 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KsXMP x;
        x.setString(SV, "d", QString::fromLatin1(c.text));
        KsDate d;
        ASSERT_TRUE(x.getDate(SV, "d", d));
        EXPECT_EQ(d.year(), c.year);
        EXPECT_EQ(d.month(), c.month);
        EXPECT_EQ(d.day(), c.day);
        EXPECT_EQ(d.hour(), c.hour);
        EXPECT_EQ(d.minute(), c.minute);
        EXPECT_FLOAT_EQ(d.seconds(), c.seconds);
        // Zone sign 0 in the table means that no zone may be reported; the offset fields are
        // compared only when there is one.
        EXPECT_EQ(d.zoneState() == KsDate::ZonePresent, c.zoneSign != 0);
        if (c.zoneSign != 0) {
            EXPECT_EQ(d.zoneSign(), c.zoneSign);
            EXPECT_EQ(d.zoneHours(), c.zoneHours);
            EXPECT_EQ(d.zoneMinutes(), c.zoneMinutes);
        }
        // A date that was converted from the EXIF form must not be noted as unreadable.
        EXPECT_FALSE(x.holdsUnreadableDate(SV, "d"));
        EXPECT_TRUE(x.takeUnreadableDates().isEmpty());
    }
    KsXMP x;
    x.setString(SV, "d", QStringLiteral("2007:09:11 13:53:33"));
    KsDate d;
    ASSERT_TRUE(x.getDate(SV, "d", d));
    // Writing the date back replaces the colons in its day part with hyphens, so the record ends
    // up in the standard form.
    x.setDate(SV, "d", d);
    EXPECT_EQ(rawText(x, SV, "d"), QStringLiteral("2007-09-11T13:53:33"));

    // Out of range, or no date at all.
    for (const char* text : {"2007:13:11 13:53:33", "2007:09:11 25:00", "yesterday", "2007:09:11 13:53:33 junk"}) {
        SCOPED_TRACE(text);
        KsXMP y;
        y.setString(SV, "d", QString::fromLatin1(text));
        KsDate kept;
        kept.setDate(1999, 1, 1);
        EXPECT_FALSE(y.getDate(SV, "d", kept));
        // The second read repeats the failure on purpose: the list taken below must still hold a
        // single note.
        EXPECT_FALSE(y.getDate(SV, "d", kept));
        EXPECT_EQ(kept.year(), 1999);
        EXPECT_TRUE(y.holdsUnreadableDate(SV, "d"));
        const QList<KsXMP::UnreadableDate> noted = y.takeUnreadableDates();
        ASSERT_EQ(noted.size(), 1);
        // The name is reported with its namespace prefix; only the part after the colon is fixed
        // here.
        EXPECT_TRUE(noted[0].property.endsWith(QLatin1String(":d"))) << noted[0].property.toStdString();
        EXPECT_EQ(noted[0].text, QString::fromLatin1(text));
        // Taking the notes also empties the list, so the same error is not reported twice.
        EXPECT_TRUE(y.takeUnreadableDates().isEmpty());
    }
    KsXMP absent;
    // An absent property fails to read as well, but it is not an error and leaves no note.
    EXPECT_FALSE(absent.getDate(SV, "d", d));
    EXPECT_FALSE(absent.holdsUnreadableDate(SV, "d"));
    EXPECT_TRUE(absent.takeUnreadableDates().isEmpty());
}

// Writing translations before or after the default must keep every text
// (the toolkit's localized-text setter would overwrite the translations
// equal to the old default), and so must parsing the packet again (the
// toolkit's parser gives a lone translation the default's text).
TEST(KsXMPTest, LanguageAlternativesKeepEveryText)
{
    // "in" gives the order of writing and "out" the order expected on reading. The default always
    // comes first, and a second default replaces the text of the first, so A gives way to C.
    // Without a default none is made up, and two translations with the same text stay separate
    // entries.
    const struct {
        std::vector<std::pair<const char*, const char*>> in;
        std::vector<std::pair<const char*, const char*>> out;
    } cases[] = {
        {{{"x-default", "A"}, {"de", "B"}, {"fr", "C"}}, {{"x-default", "A"}, {"de", "B"}, {"fr", "C"}}},
        {{{"de", "B"}, {"fr", "C"}, {"x-default", "A"}}, {{"x-default", "A"}, {"de", "B"}, {"fr", "C"}}},
        {{{"de", "B"}, {"fr", "B"}, {"x-default", "A"}}, {{"x-default", "A"}, {"de", "B"}, {"fr", "B"}}},
        {{{"x-default", "A"}, {"de", "B"}, {"x-default", "C"}, {"fr", "F"}},
         {{"x-default", "C"}, {"de", "B"}, {"fr", "F"}}},
        {{{"de", "B"}, {"fr", "F"}}, {{"de", "B"}, {"fr", "F"}}},
        {{{"x-default", "A"}, {"de", "B"}}, {{"x-default", "A"}, {"de", "B"}}},
        {{{"de", "B & <C>"}, {"x-default", "A"}}, {{"x-default", "A"}, {"de", "B & <C>"}}},
    };
    for (const auto& c : cases) {
        KsLangAlt in, out, back;
        for (const auto& e : c.in)
            in.append(QString::fromUtf8(e.first), QString::fromUtf8(e.second));
        for (const auto& e : c.out)
            out.append(QString::fromUtf8(e.first), QString::fromUtf8(e.second));
        KsXMP x;
        x.setLangAlt(kXmpNsDc, "title", in);
        std::unique_ptr<KsXMP> y(reparsed(x, false));
        ASSERT_TRUE(y->getLangAlt(kXmpNsDc, "title", back));
        // On failure the whole packet is printed, which shows whether the writing or the reading
        // lost a text.
        EXPECT_EQ(back, out) << x.serialize(false).constData();
    }
}

TEST(KsXMPTest, MalformedPacketsGiveKsEx)
{
    // The third packet ends in two zero bytes. Its length is given because a QByteArray built from
    // the bare literal would stop at the first of them: 36 characters and 2 zeros make 38.
    const QByteArray bad[] = {"<x:xmpmeta", "<?xml version='1.0'?><a><b></a>",
                              QByteArray("<x:xmpmeta xmlns:x='adobe:ns:meta/'>\0\0", 38)};
    for (const QByteArray& bytes : bad) {
        KsXMP x;
        // A property is set beforehand so that the check after the failed parse can show that the
        // old contents are gone too.
        x.setInt(SV, "i", 1);
        try {
            x.parse(bytes);
            ADD_FAILURE() << "parsed: " << bytes.constData();
        } catch (const KsEx& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Error while parsing XMP from buffer: "))) << e.what();
        }
        EXPECT_FALSE(x.hasNamespace(SV));
    }
}

TEST(KsXMPTest, StructuralErrorsThrow)
{
    KsXMP x;
    int v = 0;
    // Field access and hasProperty() throw for a namespace the toolkit does not know, and so does
    // a field name with a space. The plain calls at the end of the test let it pass instead.
    EXPECT_THROW(x.getIntField("http://unregistered.example/", "s", "f", v), KsEx);
    EXPECT_THROW(x.setIntField(SV, "s", "bad name", 1), KsEx);
    EXPECT_THROW(x.hasProperty("http://unregistered.example/", "p"), KsEx);
    EXPECT_NO_THROW(x.deleteProperty("http://unregistered.example/", "p"));
    EXPECT_NO_THROW(x.setInt("http://unregistered.example/", "p", 1));
    // The setInt() above did not throw, yet nothing was stored that could be read back.
    EXPECT_FALSE(x.getInt("http://unregistered.example/", "p", v));
}

TEST(KsXMPTest, NamespaceDigest)
{
    KsXMP a, b;
    a.setInt(SV, "one", 1);
    a.setStringArray(SV, "list", KsXMP::Seq, {QStringLiteral("x"), QStringLiteral("y")});
    // This property is in another namespace and must not affect the digest of SV.
    a.setString(kXmpNsDc, "format", QStringLiteral("image/jpeg"));
    b.setStringArray(SV, "list", KsXMP::Seq, {QStringLiteral("x"), QStringLiteral("y")});
    b.setInt(SV, "one", 1);
    EXPECT_EQ(a.namespaceDigest(SV).size(), 16);
    // The two records received the same properties in opposite order, so the digest must not
    // depend on the order of writing.
    EXPECT_EQ(a.namespaceDigest(SV), b.namespaceDigest(SV));
    b.setInt(SV, "one", 2);
    EXPECT_NE(a.namespaceDigest(SV), b.namespaceDigest(SV));
    // A namespace without properties gives an empty digest instead of the digest of nothing.
    EXPECT_TRUE(a.namespaceDigest(kXmpNsTiff).isEmpty());
}

TEST(KsXMPTest, PhotoMechanicPrefs)
{
    // The label names are looked up in these codes, where "Superior" is 3 and "Winner" is 1.
    setColorCodes(photoMechanicColorCodes());
    // Fields are split at colons: the second takes the label's code and the third the rounded
    // rating, while the first and fourth stay. "Superior" with 4.6 turns 1:0:0:-00001 into
    // 1:3:5:-00001. An absent or unknown label gives 0, as does an absent rating. Texts with three
    // or five fields are left as they are.
    const struct {
        const char* prefs;
        const char* label;
        double rating;
        const char* expected;
    } cases[] = {
        {"1:0:0:-00001", "Superior", 4.6, "1:3:5:-00001"},
        {"0:5:2:007311", nullptr, -1, "0:0:0:007311"},
        {"1:2:3", "Superior", 4.6, "1:2:3"},
        {"::::", "Winner", 1, "::::"},
        {":::", "unknown", 2.4, ":0:2:"},
    };
    for (const auto& c : cases) {
        KsXMP x;
        x.setString(kXmpNsPhotoMechanic, "Prefs", QString::fromLatin1(c.prefs));
        if (c.label)
            x.setString(kXmpNsXmp, "Label", QString::fromLatin1(c.label));
        // A negative rating in the table means that the property is not set at all, which is
        // different from a rating of 0.
        if (c.rating >= 0)
            x.setFloat(kXmpNsXmp, "Rating", c.rating);
        x.syncPhotoMechanicPrefs();
        EXPECT_EQ(rawText(x, kXmpNsPhotoMechanic, "Prefs").toStdString(), c.expected);
    }
    KsXMP none;
    none.setFloat(kXmpNsXmp, "Rating", 3);
    none.syncPhotoMechanicPrefs();
    // Synchronising updates an existing Prefs text but never creates one.
    EXPECT_FALSE(none.hasProperty(kXmpNsPhotoMechanic, "Prefs"));
}

TEST(KsXMPTest, TemplateMerges)
{
    KsXMP base;
    base.setString(SV, "kept", QStringLiteral("k"));
    base.setString(SV, "replaced", QStringLiteral("old"));
    base.setString(SV, "emptied", QStringLiteral("gone"));
    base.setStringArray(kXmpNsDc, "subject", KsXMP::Bag, {QStringLiteral("a"), QStringLiteral("b")});
    KsXMP other;
    other.setString(SV, "replaced", QStringLiteral("new"));
    // An empty text in the template acts as a request to remove the property when replacing.
    other.setString(SV, "emptied", QString());
    other.setString(SV, "added", QStringLiteral("plus"));
    other.setStringArray(kXmpNsDc, "subject", KsXMP::Bag, {QStringLiteral("c")});
    other.setIntField(SV, "st", "n", 3);

    KsXMP replaced;
    // Each merge starts from its own copy of base, so the results do not build on one another.
    replaced.assign(base);
    replaced.replaceFrom(other);
    QStringList subject;
    int n = 0;
    EXPECT_EQ(rawText(replaced, SV, "kept"), QStringLiteral("k"));
    EXPECT_EQ(rawText(replaced, SV, "replaced"), QStringLiteral("new"));
    EXPECT_FALSE(replaced.hasProperty(SV, "emptied"));
    EXPECT_EQ(rawText(replaced, SV, "added"), QStringLiteral("plus"));
    EXPECT_TRUE(replaced.getStringArray(kXmpNsDc, "subject", subject));
    // Arrays are replaced as a whole: the result is c alone, not a, b and c.
    EXPECT_EQ(subject, QStringList({QStringLiteral("c")}));
    EXPECT_TRUE(replaced.getIntField(SV, "st", "n", n));
    EXPECT_EQ(n, 3);

    KsXMP added;
    added.assign(base);
    // Only properties that base lacks are taken over. "emptied" therefore keeps its text, and the
    // subject list keeps its two entries.
    added.addNewFrom(other);
    EXPECT_EQ(rawText(added, SV, "replaced"), QStringLiteral("old"));
    EXPECT_EQ(rawText(added, SV, "emptied"), QStringLiteral("gone"));
    EXPECT_EQ(rawText(added, SV, "added"), QStringLiteral("plus"));
    EXPECT_TRUE(added.getStringArray(kXmpNsDc, "subject", subject));
    EXPECT_EQ(subject.size(), 2);

    KsXMP kept;
    kept.assign(base);
    // The other record serves only as a list of names here: what it names stays, with the values
    // of base, and the rest is removed.
    kept.keepNamedFrom(other);
    EXPECT_FALSE(kept.hasProperty(SV, "kept"));
    EXPECT_EQ(rawText(kept, SV, "replaced"), QStringLiteral("old"));
    EXPECT_TRUE(kept.hasProperty(kXmpNsDc, "subject"));

    KsXMP pasted;
    pasted.setString(kXmpNsPhotoMechanic, "Prefs", QStringLiteral("1:0:0:9"));
    KsXMP source;
    source.setFloat(kXmpNsXmp, "Rating", 2);
    pasted.pasteFrom(source);
    // Pasting also synchronises Prefs, so the pasted rating of 2 appears in the third field.
    EXPECT_EQ(rawText(pasted, kXmpNsPhotoMechanic, "Prefs"), QStringLiteral("1:0:2:9"));
}

TEST(KsXMPTest, NamespaceOperations)
{
    KsXMP x;
    KsLangAlt alt;
    alt.append(QStringLiteral("x-default"), QStringLiteral("T"));
    alt.append(QStringLiteral("fr"), QStringLiteral("F"));
    x.setLangAlt(kXmpNsDc, "title", alt);
    x.setStringArray(kXmpNsDc, "subject", KsXMP::Bag, {QStringLiteral("a")});
    x.setInt(SV, "i", 1);

    KsXMP copy;
    x.copyNamespaceTo(kXmpNsDc, copy);
    KsLangAlt back;
    EXPECT_TRUE(copy.getLangAlt(kXmpNsDc, "title", back));
    EXPECT_EQ(back, alt);
    // Equal digests cover the subject array as well, which is not read back on its own here.
    EXPECT_EQ(copy.namespaceDigest(kXmpNsDc), x.namespaceDigest(kXmpNsDc));
    EXPECT_FALSE(copy.hasNamespace(SV));

    // Removal is limited to the named namespace; only clear() takes away the rest.
    x.removeNamespace(kXmpNsDc);
    EXPECT_FALSE(x.hasNamespace(kXmpNsDc));
    EXPECT_TRUE(x.hasNamespace(SV));
    x.clear();
    EXPECT_FALSE(x.hasNamespace(SV));
}

// Sidecars written by other programs: each parses, and serialising and
// parsing again keeps every namespace as it was.
TEST(KsXMPTest, RealSidecars)
{
    const QDir dir(ksSamplePath(QStringLiteral("xmp")));
    const QStringList files = dir.entryList({QStringLiteral("*.xmp")}, QDir::Files, QDir::Name);
    // The samples are optional: without them the test is reported as skipped, not failed.
    if (files.isEmpty())
        GTEST_SKIP() << "no sample sidecars in " << dir.path().toStdString();
    const char* namespaces[] = {kXmpNsXmp, kXmpNsDc, kXmpNsTiff, kXmpNsExif, kXmpNsAux, kXmpNsPhotoshop,
                                kXmpNsCrs, kXmpNsPhotoMechanic, kXmpNsXmpMM, kXmpNsIptcCore};
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        KsXMP x;
        ASSERT_NO_THROW(x.parse(file.readAll()));
        std::unique_ptr<KsXMP> y(reparsed(x, false));
        // Properties may come back in another order, so digests are compared and not packet texts.
        // A namespace that a sidecar lacks gives an empty digest on both sides.
        for (const char* ns : namespaces)
            EXPECT_EQ(y->namespaceDigest(ns), x.namespaceDigest(ns)) << ns;
    }
    QFile lightroom(dir.filePath(QStringLiteral("librephotos-niaz-LightroomClassic.xmp")));
    // The checks below need this one sample. When it is absent the test ends here, with the round
    // trips above already checked.
    if (!lightroom.open(QIODevice::ReadOnly))
        return;
    KsXMP x;
    x.parse(lightroom.readAll());
    EXPECT_EQ(rawText(x, kXmpNsPhotoMechanic, "Prefs"), QStringLiteral("0:0:5:007311"));
    x.setString(kXmpNsXmp, "Label", QStringLiteral("Winner"));
    x.syncPhotoMechanicPrefs();
    // Only the start is compared: the first field is kept and the new label gives code 1, whatever
    // rating follows.
    EXPECT_TRUE(rawText(x, kXmpNsPhotoMechanic, "Prefs").startsWith(QStringLiteral("0:1:")));
}

// Reals are written and read in the C locale's form whatever the
// process's numeric locale.
TEST(KsXMPTest, RealsIgnoreACommaDecimalLocale)
{
    // Copied into a string, because a later setlocale() call may overwrite the text behind the
    // returned pointer.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // Systems spell the encoding differently, so both names are tried before the test is skipped.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    KsXMP x;
    x.setFloat(SV, "f", 0.5);
    // Set as text, so that reading is tested apart from the way setFloat() writes.
    x.setString(SV, "g", QStringLiteral("0.25"));
    double f = 0.0, g = 0.0;
    const bool gotF = x.getFloat(SV, "f", f), gotG = x.getFloat(SV, "g", g);
    const QString text = rawText(x, SV, "f");
    // All conversions are done before this point and all checks follow it, so the tests after this
    // one run in the old locale.
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(text, QStringLiteral("0.500000"));
    EXPECT_TRUE(gotF);
    EXPECT_EQ(f, 0.5);
    EXPECT_TRUE(gotG);
    EXPECT_EQ(g, 0.25);
}

// Reals are read on many threads at once (the browser's workers load
// metadata side by side); reading one must not disturb another thread's.
// The process runs in a mixed locale, as a desktop session often does,
// whose name the C library keeps in memory that a locale switch frees.
TEST(KsXMPTest, RealsReadOnManyThreadsAtOnce)
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "C.UTF-8"))
        GTEST_SKIP() << "no C.UTF-8 locale installed";
    // Changing one category after LC_ALL gives the mixed locale; its name now has to list the
    // categories separately.
    std::setlocale(LC_NUMERIC, "C");
    constexpr int kThreads = 8;
    // Each thread counts in an element of its own, so no atomic is needed; a vector of bool would
    // pack several flags into one byte.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([t, &wrong] {
            KsXMP x;
            // Each thread stores a different number, from 0.25 to 7.25, so a value that strays in
            // from another thread cannot pass as its own. All are exact in binary, which allows
            // the != below.
            x.setString(SV, "f", QString::number(t + 0.25, 'f', 2));
            for (int i = 0; i < 2000; ++i) {
                double f = 0.0;
                if (!x.getFloat(SV, "f", f) || f != t + 0.25)
                    ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Restored only after every thread has been joined, because switching the locale while they
    // still read would race with them.
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}
