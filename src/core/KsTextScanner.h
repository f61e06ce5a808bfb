#pragma once

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// A character cursor over a string with the lexical readers of the
// hand-written text parsers (colour-chart descriptions). Every failure is
// a KsEx raised where reading stopped; the position stays there.
class KsTextScanner
{
public:
    // Scans text[start..end]; an end below 0 means the last character.
    explicit KsTextScanner(const QString& text, int start = 0, int end = -1);

    QString scannedText() const;
    int position() const { return m_pos; }
    void setPosition(int pos) { m_pos = pos; }
    bool atEnd() const { return m_pos > m_last; }

    QChar next(bool skipSpace = false);
    void unget();
    QChar peek(bool skipSpace = false) const;
    void skipSpace(bool acrossLines = true);
    void expect(QChar c);
    void expectText(const QString& text, bool skipSpaceFirst = true);
    bool matchWord(const QString& word, bool skipSpaceFirst = true, bool caseSensitive = true);
    int readDigit();
    void skipPast(QChar c);
    void skipLine();
    QString readUntil(QChar stop, bool skipSpaceFirst = true);
    QString readIdentifier(bool skipSpaceFirst = true);
    QString readQuotedString();
    void readHexBytes(QByteArray& bytes);
    int readInt(bool allowSign = true);
    double readDouble();
    bool looksLikeTime() const;
    QDate readDate();
    QTime readTime();
    QDateTime readDateTime();

private:
    QChar read();
    double readDigitRun();
    [[noreturn]] static void throwEndOfInput();

    QString m_text;
    int m_first;
    int m_last;
    int m_pos;
};

// The value of one hexadecimal digit; anything else raises "Invalid hex character".
int ksHexDigitValue(QChar c);
