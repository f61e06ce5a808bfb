/*
 * Feeds short literals to the text scanner and checks the value read, the position left behind and
 * the message of an error. Numbers and errors sit in tables with a fresh scanner for each row,
 * while many other checks make several calls on one scanner, each starting where the last stopped.
 * Positions count from 0, but the index in a message counts from 1, so a failure at position 0
 * reports index 1.
 */
#include "core/KsEx.h"
#include "core/KsTextScanner.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Gives an empty string when nothing is raised, which matches no message in the table. Exceptions
// of other types pass through to the test framework.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const KsEx& e) {
        return e.message();
    }
    return QString();
}

} // namespace

TEST(KsTextScanner, ReadsNumbers)
{
    struct Case
    {
        const char* text;
        bool isDouble;
        bool allowSign;
        double value;
        int position;
    };
    // The numbers are followed by one more character because running into the end of input raises
    // an error. In "1-2 " the sign comes after a digit and still negates the whole number, giving
    // -12. Where signs are refused, "-5 " gives 0 and the position stays at 0.
    const Case cases[] = {
        {"12;", false, true, 12, 2},
        {"  7 ", false, true, 7, 3},
        {"1-2 ", false, true, -12, 3},
        {"abc", false, false, 0, 0},
        {"-5 ", false, false, 0, 0},
        {"2147483647 ", false, true, 2147483647.0, 10},
        {"-2147483648 ", false, true, -2147483648.0, 11},
        {"-.5 ", true, true, -0.5, 3},
        {"1.5e2 ", true, true, 150, 5},
        {"2E-1 ", true, true, 0.2, 4},
        {"3 ", true, true, 3, 1},
        {"+4.25;", true, true, 4.25, 5},
        {"- 8 ", true, true, -8, 3},
        {"12345678901.5 ", true, true, 12345678901.5, 13},
    };
    for (const Case& c : cases) {
        KsTextScanner scanner(QString::fromLatin1(c.text));
        const double value = c.isDouble ? scanner.readDouble() : double(scanner.readInt(c.allowSign));
        EXPECT_DOUBLE_EQ(c.value, value) << c.text;
        EXPECT_EQ(c.position, scanner.position()) << c.text;
    }
}

TEST(KsTextScanner, RaisesItsErrors)
{
    struct Case
    {
        const char* text;
        std::function<void(KsTextScanner&)> read;
        const char* message;
    };
    // The index names the character that fails: in "1e99999999999 " it is the tenth exponent
    // digit, the twelfth character.
    const Case cases[] = {
        {"12", [](KsTextScanner& s) { s.readInt(true); }, "Unexpected end of input"},
        {"3", [](KsTextScanner& s) { s.readDouble(); }, "Unexpected end of input"},
        {"", [](KsTextScanner& s) { s.peek(false); }, "Unexpected end of input"},
        {"x", [](KsTextScanner& s) { s.expect(QLatin1Char(':')); }, "Expected ':' at index 1"},
        {"2013 :05:07", [](KsTextScanner& s) { s.readDate(); }, "Expected ':' at index 5"},
        {"ab", [](KsTextScanner& s) { s.readDigit(); }, "Expected a digit at index 1"},
        {"\"0g\"", [](KsTextScanner& s) { QByteArray b; s.readHexBytes(b); }, "Invalid hex character"},
        {"\"abc", [](KsTextScanner& s) { s.readQuotedString(); }, "Unexpected end of input"},
        {"abc", [](KsTextScanner& s) { s.readIdentifier(true); }, "Unexpected end of input"},
        {"abc", [](KsTextScanner& s) { s.skipPast(QLatin1Char(';')); }, "Unexpected end of input"},
        // Numbers beyond the integer range are refused rather than wrapped.
        {"2147483648 ", [](KsTextScanner& s) { s.readInt(true); }, "Number too large at index 10"},
        {"99999999999999999999 ", [](KsTextScanner& s) { s.readInt(false); }, "Number too large at index 10"},
        {"1e99999999999 ", [](KsTextScanner& s) { s.readDouble(); }, "Number too large at index 12"},
    };
    for (const Case& c : cases) {
        KsTextScanner scanner(QString::fromLatin1(c.text));
        EXPECT_EQ(QString::fromLatin1(c.message), errorOf([&] { c.read(scanner); })) << c.text;
    }
}

TEST(KsTextScanner, ReadsStringsAndWords)
{
    KsTextScanner quoted(QStringLiteral(" \"a\\\"b\\nc\""));
    EXPECT_EQ(QStringLiteral("a\"b\nc"), quoted.readQuotedString());
    EXPECT_TRUE(quoted.atEnd());

    // A bare tab inside quotes is dropped; one after a backslash is kept.
    EXPECT_EQ(QStringLiteral("ab"), KsTextScanner(QStringLiteral("\"a\tb\"")).readQuotedString());
    EXPECT_EQ(QStringLiteral("a\tb"), KsTextScanner(QStringLiteral("\"a\\\tb\"")).readQuotedString());

    KsTextScanner gloss(QStringLiteral("gloss("));
    EXPECT_TRUE(gloss.matchWord(QStringLiteral("Gloss"), false, false));
    EXPECT_EQ(5, gloss.position());
    KsTextScanner glow(QStringLiteral("Glow"));
    EXPECT_FALSE(glow.matchWord(QStringLiteral("Gloss"), false, false));
    EXPECT_EQ(0, glow.position());
    // A failed match must not consume the leading blanks: the position is 0 again, not 2.
    KsTextScanner shortText(QStringLiteral("  Glo"));
    EXPECT_FALSE(shortText.matchWord(QStringLiteral("Gloss"), true, true));
    EXPECT_EQ(0, shortText.position());

    KsTextScanner id(QStringLiteral("  Patch12_x"));
    EXPECT_EQ(QStringLiteral("Patch12"), id.readIdentifier(true));
    EXPECT_EQ(QLatin1Char('_'), id.peek(false));

    KsTextScanner until(QStringLiteral("  name = value"));
    EXPECT_EQ(QStringLiteral("name "), until.readUntil(QLatin1Char('='), true));
    // Peeking past blanks leaves them in place, so the next call still returns the blank after
    // '='.
    EXPECT_EQ(QLatin1Char('v'), until.peek(true));
    EXPECT_EQ(QLatin1Char(' '), until.next(false));

    QByteArray bytes;
    KsTextScanner hex(QStringLiteral(" \"00fFA1\""));
    hex.readHexBytes(bytes);
    // The length is explicit because the first byte is zero and would end a C string.
    EXPECT_EQ(QByteArray("\x00\xff\xa1", 3), bytes);
}

TEST(KsTextScanner, SkipsSpaceAndLines)
{
    // The first line break is at index 2, and only skipSpace(true) crosses it. skipLine stops just
    // past a break, here at 6, or at the end when none is left.
    KsTextScanner lines(QStringLiteral("  \n x\nlast"));
    lines.skipSpace(false);
    EXPECT_EQ(2, lines.position());
    lines.skipSpace(true);
    EXPECT_EQ(QLatin1Char('x'), lines.peek(false));
    lines.skipLine();
    EXPECT_EQ(6, lines.position());
    lines.skipLine();
    EXPECT_TRUE(lines.atEnd());

    // The scanner sees only indexes 1 to 3, so it reaches its end although "ef" follows in the
    // string.
    KsTextScanner range(QStringLiteral("abcdef"), 1, 3);
    EXPECT_EQ(QStringLiteral("bcd"), range.scannedText());
    range.expectText(QStringLiteral("bcd"), false);
    EXPECT_TRUE(range.atEnd());
}

TEST(KsTextScanner, ReadsDatesAndTimes)
{
    KsTextScanner date(QStringLiteral("2013:05:07 "));
    EXPECT_EQ(QDate(2013, 5, 7), date.readDate());
    // The digits scan well, so an impossible day gives an invalid date, not an error.
    EXPECT_FALSE(KsTextScanner(QStringLiteral("2013:02:30 ")).readDate().isValid());

    // The offset is applied with its sign and wraps at midnight: 23:30 plus 1:45 is 25:15, which
    // becomes 01:15.
    KsTextScanner time(QStringLiteral("23:30:00+01:45 "));
    EXPECT_EQ(QTime(1, 15, 0), time.readTime());
    KsTextScanner back(QStringLiteral("01:00:00-05:30 "));
    EXPECT_EQ(QTime(19, 30, 0), back.readTime());

    EXPECT_TRUE(KsTextScanner(QStringLiteral(" 12:")).looksLikeTime());
    EXPECT_TRUE(KsTextScanner(QStringLiteral("1:0")).looksLikeTime());
    EXPECT_FALSE(KsTextScanner(QStringLiteral("1:")).looksLikeTime());
    EXPECT_FALSE(KsTextScanner(QStringLiteral("123")).looksLikeTime());

    KsTextScanner both(QStringLiteral("2020:01:02 10:20:30;"));
    EXPECT_EQ(QDateTime(QDate(2020, 1, 2), QTime(10, 20, 30), Qt::LocalTime), both.readDateTime());
    // With no time after the date, the result is midnight in local time.
    KsTextScanner dateOnly(QStringLiteral("2020:01:02;"));
    EXPECT_EQ(QDateTime(QDate(2020, 1, 2), QTime(0, 0), Qt::LocalTime), dateOnly.readDateTime());
}
