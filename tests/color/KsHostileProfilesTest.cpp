// Truncated and corrupted ICC bytes, driven through the fuzz entry point and
// through the loader: a KsEx or a profile that answers, never a crash.
#include "color/KsColorProfile.h"

#include "ColorTestSupport.h"
#include "core/KsEx.h"
#include "core/KsRandom.h"

#include <QFile>
#include <cstdint>
#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void putBigEndian32(QByteArray& bytes, int offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char(value >> (24 - 8 * i));
}

quint32 bigEndian32(const QByteArray& bytes, int offset)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | quint8(bytes[offset + i]);
    return v;
}

bool loadThrowsKsEx(const QByteArray& bytes)
{
    KsColorProfile profile;
    try {
        profile.loadFromMemory(bytes.constData(), static_cast<unsigned>(bytes.size()));
    } catch (const KsEx& e) {
        EXPECT_TRUE(e.message().startsWith("Failed to load embedded color profile: ")) << e.message().toStdString();
        EXPECT_FALSE(profile.isValid());
        return true;
    }
    return false;
}

void feed(const QByteArray& bytes)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
}

// Profiles to damage: a matrix-shaper of our own and a table-based one.
std::vector<QByteArray> seeds()
{
    std::vector<QByteArray> out{iccBytesOf(*KsColorProfile::sRGB()), iccBytesOf(*KsColorProfile::labD50())};
    QFile v4(samplePath("icc/sRGB_v4_ICC_preference.icc"));
    if (v4.open(QIODevice::ReadOnly))
        out.push_back(v4.readAll());
    return out;
}

} // namespace

TEST(KsHostileProfiles, EveryTruncationIsRefused)
{
    for (const QByteArray& seed : seeds()) {
        for (int length = 0; length < seed.size(); length += length < 300 ? 1 : 97) {
            SCOPED_TRACE(length);
            EXPECT_TRUE(loadThrowsKsEx(seed.left(length)));
            feed(seed.left(length));
        }
    }
}

TEST(KsHostileProfiles, CorruptedHeadersAndTagTablesAreRefused)
{
    const QByteArray seed = iccBytesOf(*KsColorProfile::sRGB());
    const quint32 tagCount = bigEndian32(seed, 128);
    struct Case
    {
        const char* what;
        std::function<void(QByteArray&)> damage;
    };
    const Case cases[] = {
        {"wrong magic", [](QByteArray& b) { b[36] = 'x'; }},
        {"declared size beyond the data", [](QByteArray& b) { putBigEndian32(b, 0, quint32(b.size()) + 1); }},
        {"declared size huge", [](QByteArray& b) { putBigEndian32(b, 0, 0xFFFFFFF0u); }},
        {"tag count huge", [](QByteArray& b) { putBigEndian32(b, 128, 0x7FFFFFFFu); }},
        {"tag count beyond the data", [](QByteArray& b) { putBigEndian32(b, 128, 10000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = seed;
        c.damage(bytes);
        EXPECT_TRUE(loadThrowsKsEx(bytes));
        feed(bytes);
    }
    // Tag entries pointing outside the data or overflowing: the tag is lost,
    // the profile must still answer without reading out of bounds.
    for (quint32 t = 0; t < tagCount; ++t) {
        for (quint32 offset : {0xFFFFFFF0u, quint32(seed.size()), 0u}) {
            QByteArray bytes = seed;
            putBigEndian32(bytes, int(132 + 12 * t + 4), offset);
            putBigEndian32(bytes, int(132 + 12 * t + 8), 0x20u);
            feed(bytes);
        }
    }
}

TEST(KsHostileProfiles, RandomByteDamageNeverCrashes)
{
    KsRandom random;
    for (const QByteArray& seed : seeds()) {
        for (int round = 0; round < 400; ++round) {
            QByteArray bytes = seed;
            const int flips = 1 + int(random.next() % 8);
            for (int i = 0; i < flips; ++i)
                bytes[int(random.next() % quint32(bytes.size()))] = char(random.next());
            feed(bytes);
        }
    }
}

// Signatures outside the ICC tables (found by fuzzing): an unknown colour
// space reads as "Unknown"; an unknown class is an error Little CMS reports,
// so the load fails.
TEST(KsHostileProfiles, UnknownSignatures)
{
    QByteArray bytes = iccBytesOf(*KsColorProfile::sRGB());
    putBigEndian32(bytes, 16, 0xFFFFFFFFu);
    KsColorProfile profile;
    profile.loadFromMemory(bytes.constData(), static_cast<unsigned>(bytes.size()));
    EXPECT_EQ(29, profile.colorSpace());
    EXPECT_EQ("Unknown", profile.colorSpaceName());
    EXPECT_EQ(0, profile.channelCount());

    putBigEndian32(bytes, 12, 0xFFFFFFFFu);
    EXPECT_TRUE(loadThrowsKsEx(bytes));
}
