#include "pixel/KsCFAPattern.h"
#include "pixel/KsRawInfo.h"

#include "core/KsEx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

QString failureOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const KsEx& e) {
        return e.message();
    }
    return QString();
}

std::vector<int32_t> cellsOf(const KsCFAPattern& p) { return std::vector<int32_t>(p.cells, p.cells + 16); }

TEST(KsCFAPatternTest, DefaultsAndTypes)
{
    KsCFAPattern p;
    EXPECT_EQ(p.type, 4);
    EXPECT_EQ(p.width, -1);
    EXPECT_EQ(p.height, -1);
    EXPECT_EQ(p.planes, 0);
    EXPECT_EQ(cellsOf(p), std::vector<int32_t>(16, -1));

    // type -> planes, starting from a pattern of 3 planes.
    const struct
    {
        int32_t type, planes;
    } cases[] = {{0, 4}, {1, 4}, {2, 3}, {3, 4}, {4, 0}, {7, 3}, {-1, 3}};
    for (const auto& c : cases) {
        KsCFAPattern q;
        q.setType(2);
        q.setType(c.type);
        EXPECT_EQ(q.type, c.type);
        EXPECT_EQ(q.planes, c.planes) << c.type;
    }
}

TEST(KsCFAPatternTest, BayerColoursFillTheCellsAndTables)
{
    KsCFAPattern p;
    p.setType(0);
    p.setSize(2, 2);
    p.setColor(0, 0, 0);
    p.setColor(0, 1, 1);
    p.setColor(1, 0, 2);
    p.setColor(1, 1, 3);
    std::vector<int32_t> want = {0, 1, 2, 3, 0, 1, 2, 3};
    want.resize(16, -1);
    EXPECT_EQ(cellsOf(p), want);
    EXPECT_EQ(p.planes, 4);
    EXPECT_EQ(std::vector<int32_t>(p.rowParity, p.rowParity + 4), (std::vector<int32_t>{0, 0, 1, 1}));
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(p.columns[4 * c], c % 2) << c;
    // A copy carries every field.
    KsCFAPattern copy;
    copy = p;
    EXPECT_EQ(std::memcmp(&copy, &p, sizeof p), 0);

    // The greens of a type-0 pattern follow the row, whichever was given.
    p.setColor(1, 0, 1);
    EXPECT_EQ(p.planeAt(1, 0), 2);
    p.setColor(0, 1, 2);
    EXPECT_EQ(p.planeAt(0, 1), 1);
    // A four-colour pattern keeps what it is given.
    KsCFAPattern four;
    four.setType(1);
    four.setSize(2, 2);
    four.setColor(1, 0, 1);
    EXPECT_EQ(four.planeAt(1, 0), 1);
}

TEST(KsCFAPatternTest, PeriodDecidesTheRepeats)
{
    // 2 x 4 fills rows 0-3 once; rows 4-7 of 2 x 8 are not stored, but set
    // the colour's row pair column.
    KsCFAPattern p;
    p.setType(1);
    p.setSize(4, 2);
    p.setColor(3, 1, 2);
    EXPECT_EQ(p.cells[7], 2);
    EXPECT_EQ(p.cells[3], -1);
    EXPECT_EQ(p.rowParity[2], 1);
    EXPECT_EQ(p.columns[2 * 4 + 1], 1);

    KsCFAPattern tall;
    tall.setType(1);
    tall.setSize(8, 2);
    tall.setColor(6, 1, 3);
    EXPECT_EQ(cellsOf(tall), std::vector<int32_t>(16, -1));
    EXPECT_EQ(tall.columns[3 * 4 + 3], 1);
}

TEST(KsCFAPatternTest, BadSizesIndicesAndColoursThrow)
{
    const QString bounds = QStringLiteral("KsCFAPattern:  pattern index out of bounds");
    KsCFAPattern p;
    p.setType(0);
    EXPECT_EQ(failureOf([&] { p.setSize(2, 3); }), QStringLiteral("KsCFAPattern:  Unsupported pattern width (3)"));
    EXPECT_EQ(failureOf([&] { p.setSize(6, 2); }), QStringLiteral("KsCFAPattern:  Unsupported pattern height (6)"));
    // The width is tested first.
    EXPECT_EQ(failureOf([&] { p.setSize(6, 3); }), QStringLiteral("KsCFAPattern:  Unsupported pattern width (3)"));

    // Before a size, with a zero size, or for a colour outside 0-3: a clear
    // failure and nothing written.
    KsCFAPattern unset;
    unset.setType(0);
    EXPECT_FALSE(failureOf([&] { unset.setColor(0, 0, 0); }).isEmpty());
    KsCFAPattern empty;
    empty.setSize(0, 0);
    EXPECT_FALSE(failureOf([&] { empty.setColor(0, 0, 0); }).isEmpty());

    KsCFAPattern q;
    q.setType(1);
    q.setSize(2, 2);
    const KsCFAPattern before = q;
    EXPECT_EQ(failureOf([&] { q.setColor(8, 0, 0); }), bounds);
    EXPECT_EQ(failureOf([&] { q.setColor(0, 2, 0); }), bounds);
    EXPECT_EQ(failureOf([&] { q.setColor(-1, 0, 0); }), bounds);
    EXPECT_FALSE(failureOf([&] { q.setColor(0, 0, 4); }).isEmpty());
    EXPECT_FALSE(failureOf([&] { q.setColor(0, 0, -1); }).isEmpty());
    EXPECT_EQ(std::memcmp(&before, &q, sizeof q), 0);
}

// The raw engines read the record by word: 0 the type, 19 the planes,
// 20 + c the row parity and 24 + 4c the column of colour c.
TEST(KsCFAPatternTest, EngineWordsAreTheFields)
{
    const KsRawInfo info = ksBayerRawInfo(1, 0); // GBRG
    int32_t words[40];
    static_assert(sizeof words == sizeof info, "40 words");
    std::memcpy(words, &info, sizeof words);
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1], 2);
    EXPECT_EQ(words[2], 2);
    EXPECT_EQ(words[19], 4);
    const int32_t parity[4] = {1, 0, 1, 0}, column[4] = {0, 0, 1, 1};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(words[20 + c], parity[c]) << c;
        EXPECT_EQ(words[24 + 4 * c], column[c]) << c;
        EXPECT_EQ(info.planeAt(parity[c], column[c]), c) << c;
    }
    const KsRawLayout layout = ksRawLayout(info);
    EXPECT_TRUE(layout.isBayerQuad());
    // Lookup repeats every 4 rows and 2 columns, negative ones included.
    EXPECT_EQ(info.planeAt(-1, -1), info.planeAt(3, 1));
    EXPECT_EQ(info.planeAt(6, 5), info.planeAt(2, 1));
}

} // namespace
