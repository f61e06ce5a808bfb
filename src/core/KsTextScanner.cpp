/*
 * Reads tokens from an inclusive range of a text through one moving position, and raises KsEx when
 * the input ends too early or does not fit. matchWord and looksLikeTime instead report a mismatch
 * by their result. The identifier and number readers find their end by consuming one character too
 * many and stepping back, so such a token needs a further character within the range, or the read
 * throws. Dates and times are put together from readInt and expect.
 */
#include "core/KsTextScanner.h"

#include "core/KsEx.h"

#include <climits>

namespace {

const QChar kQuote(0x22);
const QChar kBackslash(0x5C);
const QChar kNewline(0x0A);

// Largest magnitude readInt accepts: INT_MAX, or one more for a negative number.
const qint64 kIntMagnitudeLimit = qint64(INT_MAX) + 1;

// The Unicode digit value, so that digits of other scripts count right too.
int digitValue(QChar c)
{
    return c.digitValue();
}

} // namespace

KsTextScanner::KsTextScanner(const QString& text, int start, int end)
    : m_text(text)
{
    const int last = text.size() - 1;
    m_first = qMax(0, start);
    // A negative or too large end means the last character. For an empty text last is -1, so
    // m_last falls below m_first and the range is empty.
    m_last = (end < 0 || end > last) ? last : end;
    m_pos = m_first;
}

QString KsTextScanner::scannedText() const
{
    if (m_last < m_first)
        return QString();
    return m_text.mid(m_first, m_last - m_first + 1);
}

void KsTextScanner::throwEndOfInput()
{
    throw KsEx("Unexpected end of input");
}

QChar KsTextScanner::read()
{
    if (atEnd())
        throwEndOfInput();
    return m_text.at(m_pos++);
}

QChar KsTextScanner::next(bool skipSpace)
{
    QChar c = read();
    while (skipSpace && c.isSpace())
        c = read();
    return c;
}

void KsTextScanner::unget()
{
    // Never steps back before the start of the range.
    if (m_pos > m_first)
        --m_pos;
}

QChar KsTextScanner::peek(bool skipSpace) const
{
    // Looks ahead with its own index, so the position stays put even when space is skipped.
    for (int p = m_pos;; ++p) {
        if (p > m_last)
            throwEndOfInput();
        const QChar c = m_text.at(p);
        if (!(skipSpace && c.isSpace()))
            return c;
    }
}

void KsTextScanner::skipSpace(bool acrossLines)
{
    while (!atEnd()) {
        const QChar c = m_text.at(m_pos);
        if (!c.isSpace() || (!acrossLines && c == kNewline))
            return;
        ++m_pos;
    }
}

void KsTextScanner::expect(QChar c)
{
    // read has already advanced, so the reported index is one past the character that failed.
    if (read() != c)
        throw KsEx(QStringLiteral("Expected '%1' at index %2").arg(c).arg(m_pos));
}

void KsTextScanner::expectText(const QString& text, bool skipSpaceFirst)
{
    if (skipSpaceFirst)
        skipSpace(true);
    for (QChar c : text)
        expect(c);
}

bool KsTextScanner::matchWord(const QString& word, bool skipSpaceFirst, bool caseSensitive)
{
    // Saved before the space is skipped, so a mismatch gives back the space as well as the part of
    // the word already matched.
    const int saved = m_pos;
    if (skipSpaceFirst)
        skipSpace(true);
    for (QChar w : word) {
        // Input that ends inside the word is a mismatch.
        if (atEnd()) {
            m_pos = saved;
            return false;
        }
        QChar c = m_text.at(m_pos++);
        if (!caseSensitive) {
            w = w.toLower();
            c = c.toLower();
        }
        if (c != w) {
            m_pos = saved;
            return false;
        }
    }
    return true;
}

int KsTextScanner::readDigit()
{
    const QChar c = read();
    if (!c.isDigit())
        throw KsEx(QStringLiteral("Expected a digit at index %1").arg(m_pos));
    return digitValue(c);
}

void KsTextScanner::skipPast(QChar c)
{
    while (read() != c) {
    }
}

void KsTextScanner::skipLine()
{
    while (!atEnd()) {
        if (m_text.at(m_pos++) == kNewline)
            return;
    }
}

QString KsTextScanner::readUntil(QChar stop, bool skipSpaceFirst)
{
    if (skipSpaceFirst)
        skipSpace(true);
    QString result;
    // The stop character is consumed but left out of the result; input that ends before it throws.
    for (QChar c = read(); c != stop; c = read())
        result += c;
    return result;
}

QString KsTextScanner::readIdentifier(bool skipSpaceFirst)
{
    if (skipSpaceFirst)
        skipSpace(true);
    QString result;
    for (QChar c = read();; c = read()) {
        if (!c.isLetter() && !c.isDigit()) {
            unget();
            return result;
        }
        result += c;
    }
}

QString KsTextScanner::readQuotedString()
{
    skipSpace(true);
    expect(kQuote);
    QString result;
    for (QChar c = read(); c != kQuote; c = read()) {
        if (c == kBackslash) {
            const QChar escaped = read();
            // A backslash followed by n gives a newline; after a backslash any other character
            // stands for itself, which is how a quote gets into the string. Unescaped characters
            // that are not printable are dropped.
            result += escaped == QLatin1Char('n') ? kNewline : escaped;
        } else if (c.isPrint()) {
            result += c;
        }
    }
    return result;
}

void KsTextScanner::readHexBytes(QByteArray& bytes)
{
    skipSpace(true);
    expect(kQuote);
    bytes.clear();
    for (QChar c = read(); c != kQuote; c = read()) {
        // Two digits make one byte: "1F" gives 16 * 1 + 15 = 31. With an odd number of digits the
        // closing quote is taken as the low digit and throws.
        const int high = ksHexDigitValue(c);
        const int low = ksHexDigitValue(read());
        bytes.append(char(16 * high + low));
    }
}

int KsTextScanner::readInt(bool allowSign)
{
    skipSpace(true);
    qint64 value = 0;
    bool negative = false;
    for (;;) {
        const QChar c = read();
        if (c.isDigit()) {
            // Chart files come over plain HTTP: a long digit run must not wrap.
            value = value * 10 + digitValue(c);
            // Checked after each digit, so value is at most 2147483648 before the next
            // multiplication and the qint64 cannot overflow.
            if (value > kIntMagnitudeLimit)
                throw KsEx(QStringLiteral("Number too large at index %1").arg(m_pos));
        } else if (allowSign && c == QLatin1Char('-')) {
            negative = true;
        } else if (!(allowSign && c == QLatin1Char('+'))) {
            unget();
            break;
        }
    }
    // 2147483648 passes the check in the loop but fits an int only when negated, so it is refused
    // here without a minus sign.
    if (!negative && value > INT_MAX)
        throw KsEx(QStringLiteral("Number too large at index %1").arg(m_pos));
    return negative ? int(-value) : int(value);
}

// Without any digit the result is 0.0 and the position stays at the first character that is not
// space, which lets readDouble accept ".5".
double KsTextScanner::readDigitRun()
{
    skipSpace(true);
    double value = 0.0;
    for (QChar c = read();; c = read()) {
        if (!c.isDigit()) {
            unget();
            return value;
        }
        value = value * 10.0 + digitValue(c);
    }
}

double KsTextScanner::readDouble()
{
    skipSpace(true);
    bool negative = false;
    const QChar sign = peek(false);
    if (sign == QLatin1Char('-') || sign == QLatin1Char('+')) {
        negative = sign == QLatin1Char('-');
        ++m_pos;
    }
    // The integer part is read as a double so that large values do not
    // hit the integer limit of readInt.
    const double integer = readDigitRun();
    double fraction = 0.0;
    QChar c = read();
    if (c == QLatin1Char('.')) {
        // Each further digit weighs a tenth of the one before: ".25" adds 0.1 * 2 and then 0.01 *
        // 5.
        double weight = 0.1;
        for (c = read(); c.isDigit(); c = read()) {
            fraction += weight * digitValue(c);
            weight *= 0.1;
        }
    }
    int exponent = 0;
    // c is the first character after the mantissa: an exponent letter is used up, anything else
    // goes back for the next reader.
    if (c == QLatin1Char('e') || c == QLatin1Char('E'))
        exponent = readInt(true);
    else
        unget();

    double result = integer + fraction;
    if (negative)
        result = -result;
    double power = 1.0;
    double square = 10.0;
    // Raises 10 to the exponent by repeated squaring. For 5, binary 101, power takes 10 and then
    // 10^4, giving 10^5. The qint64 holds the magnitude of the smallest int too.
    for (qint64 e = qAbs(qint64(exponent)); e != 0; e >>= 1) {
        if (e & 1)
            power *= square;
        square *= square;
    }
    return exponent < 0 ? result * (1.0 / power) : result * power;
}

bool KsTextScanner::looksLikeTime() const
{
    int p = m_pos;
    while (p <= m_last && m_text.at(p).isSpace())
        ++p;
    // The shortest form tested is one digit, a colon and one more character, so the three reads
    // below stay inside the range.
    if (m_last - p + 1 < 3)
        return false;
    const QChar c0 = m_text.at(p);
    const QChar c1 = m_text.at(p + 1);
    const QChar c2 = m_text.at(p + 2);
    return c0.isDigit() && ((c1.isDigit() && c2 == QLatin1Char(':')) || c1 == QLatin1Char(':'));
}

QDate KsTextScanner::readDate()
{
    skipSpace(true);
    const int year = readInt(false);
    expect(QLatin1Char(':'));
    const int month = readInt(false);
    expect(QLatin1Char(':'));
    const int day = readInt(false);
    // Numbers that form no real date, such as month 13, give an invalid QDate and no exception.
    return QDate(year, month, day);
}

QTime KsTextScanner::readTime()
{
    skipSpace(true);
    const int hour = readInt(false);
    expect(QLatin1Char(':'));
    const int minute = readInt(false);
    expect(QLatin1Char(':'));
    const int second = readInt(false);
    QTime time(hour, minute, second, 0);
    const QChar sign = peek(false);
    if (sign == QLatin1Char('+') || sign == QLatin1Char('-')) {
        const int hours = readInt(true);
        expect(QLatin1Char(':'));
        const int minutes = readInt(false);
        // The offset's sign covers its minutes too: "-05:30" is five and a half hours back.
        const int offset = qAbs(hours) * 3600 + minutes * 60;
        time = time.addSecs(sign == QLatin1Char('-') ? -offset : offset);
    }
    return time;
}

QDateTime KsTextScanner::readDateTime()
{
    const QDate date = readDate();
    // Tests without consuming anything, so a date on its own gets midnight and leaves the text
    // after it unread.
    if (looksLikeTime())
        return QDateTime(date, readTime(), Qt::LocalTime);
    return QDateTime(date, QTime(0, 0), Qt::LocalTime);
}

int ksHexDigitValue(QChar c)
{
    // Both letter cases count alike: 'b' and 'B' each give 1 + 10 = 11.
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    throw KsEx("Invalid hex character");
}
