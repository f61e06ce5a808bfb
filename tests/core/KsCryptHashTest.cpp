/*
 * Checks SHA-1 digests against known values and Qt's own implementation, then the digest's word
 * and text forms. Most tests go through the one-shot ksDigest; one feeds a KsCryptHash in pieces
 * and expects the same digest.
 */
#include "core/KsCryptHash.h"
#include "core/KsEx.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

namespace {

QString hexOf(const QByteArray& bytes)
{
    KsCryptHash::Digest d = ksDigest(bytes.constData(), uint32_t(bytes.size()));
    return d.toString();
}

} // namespace

TEST(KsCryptHash, PublishedVectorsInUpperCase)
{
    const struct { QByteArray input; const char* digest; } cases[] = {
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {QByteArray(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexOf(c.input), QLatin1String(c.digest)) << c.input.left(20).constData();
}

TEST(KsCryptHash, MessageEndsAroundTheLengthField)
{
    // SHA-1 pads a message with one byte and an 8-byte length to blocks of 64. With 55 bytes that
    // is 55 + 1 + 8 = 64, one block; 56 bytes need a second. 119 and 120 are the same border one
    // block later, and 64 and 128 end on a full block.
    for (int length : {55, 56, 63, 64, 65, 119, 120, 128}) {
        QByteArray data(length, '\0');
        for (int i = 0; i < length; ++i)
            data[i] = char(i * 7 + 3);
        const QByteArray expected = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
        EXPECT_EQ(hexOf(data), QString::fromLatin1(expected.toHex().toUpper())) << length;
    }
}

TEST(KsCryptHash, UpdatesInPiecesMatchOneShotAndTextIsUtf8)
{
    const QByteArray data(300, 'x');
    KsCryptHash hash;
    // The pieces add up to 300: 1 + 62 + 1 fill the first block exactly, 100 leaves 36 bytes over,
    // and 136 has to continue from those. Each call reads from the start of data, which works
    // because all its bytes are equal.
    for (int split : {1, 62, 1, 100, 136})
        hash.update(data.constData(), uint32_t(split));
    KsCryptHash::Digest pieces;
    hash.final(pieces);
    EXPECT_EQ(pieces, ksDigest(data.constData(), uint32_t(data.size())));

    // Two of the five characters take two bytes in UTF-8, so seven bytes are hashed; Latin-1 or
    // UTF-16 input would give another digest.
    const QString text = QStringLiteral("Gr\u00fc\u00dfe");
    const QByteArray utf8 = text.toUtf8();
    EXPECT_EQ(ksDigest(text), ksDigest(utf8.constData(), uint32_t(utf8.size())));
}

TEST(KsCryptHash, DigestWordsAreBigEndian)
{
    const KsCryptHash::Digest d = ksDigest("abc", 3);
    EXPECT_EQ(d.word(0), 0xA9993E36u);
    EXPECT_EQ(d.word(4), 0x9CD0D89Du);
    EXPECT_EQ(KsCryptHash::Digest().toString(), QString(40, QLatin1Char('0')));
}

TEST(KsCryptHash, TextRoundTripAndErrors)
{
    const KsCryptHash::Digest d = ksDigest("abc", 3);
    KsCryptHash::Digest back;
    back.fromString(d.toString());
    EXPECT_EQ(back, d);
    KsCryptHash::Digest lower;
    lower.fromString(d.toString().toLower());
    EXPECT_EQ(lower, d);
    EXPECT_NE(lower, KsCryptHash::Digest());

    // The first two texts have 39 and 41 characters and fail on length. The other two have the
    // right 40 but hold a "G" and a space, so they get as far as the character check and its
    // different message.
    const struct { QString text; const char* message; } bad[] = {
        {d.toString().left(39), "KsCryptHash: Invalid digest string"},
        {d.toString() + QLatin1Char('0'), "KsCryptHash: Invalid digest string"},
        {d.toString().left(38) + QStringLiteral("G0"), "KsCryptHash::Digest::fromString: Invalid character"},
        {QStringLiteral(" ") + d.toString().mid(1), "KsCryptHash::Digest::fromString: Invalid character"},
    };
    for (const auto& c : bad) {
        KsCryptHash::Digest target;
        try {
            target.fromString(c.text);
            ADD_FAILURE() << "no exception for " << c.text.toStdString();
        } catch (const KsEx& e) {
            EXPECT_EQ(e.message(), QLatin1String(c.message));
        }
    }
}
