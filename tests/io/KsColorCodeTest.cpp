/*
 * Tests the list of colour codes: finding an index, label or colour, and replacing the list.
 * setColorCodes puts a new list into the shared I/O defaults, whose observer hears of it, and
 * after ksForgetColorCodes the next look-up takes the list from those defaults again. The fixture
 * resets this global state around each test, so no test sees another's list.
 */
#include "io/KsColorCode.h"

#include "io/KsIoDefaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class KsColorCodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ksSetIoDefaults(KsIoDefaults());
        ksForgetColorCodes();
    }
    void TearDown() override
    {
        // The observer goes first because it may hold a reference to a local of the test body,
        // such as told, which no longer exists here.
        ksSetIoDefaultsObserver(nullptr);
        ksSetIoDefaults(KsIoDefaults());
        ksForgetColorCodes();
    }
};

} // namespace

TEST_F(KsColorCodeTest, BuiltInDefault)
{
    EXPECT_EQ(colorCodeIndex(QStringLiteral("wINNER")), 1);
    EXPECT_EQ(colorCodeIndex(QStringLiteral("Trash")), 8);
    EXPECT_EQ(colorCodeIndex(QStringLiteral("Red")), 0);
    EXPECT_EQ(colorCodeIndex(QString()), 0);
    EXPECT_EQ(colorCodeAt(1).color, QColor(150, 0, 150));
    EXPECT_TRUE(colorCodeAt(0).label.isEmpty());
    EXPECT_FALSE(colorCodeAt(9).color.isValid());
    EXPECT_EQ(colorCodeFor(QStringLiteral("extras")).label, QStringLiteral("Extras"));
}

TEST_F(KsColorCodeTest, StoredListIsReadBack)
{
    QList<KsColorCode> told;
    ksSetIoDefaultsObserver([&told](const KsIoDefaults&, const KsIoDefaults& after) { told = after.colorCodes; });
    setColorCodes(lightroomColorCodes());
    EXPECT_EQ(told, lightroomColorCodes()) << "the program is told, to store the list";
    EXPECT_EQ(colorCodeIndex(QStringLiteral("red")), 1);
    EXPECT_FALSE(colorCodeAt(6).color.isValid());

    ksForgetColorCodes();
    EXPECT_EQ(colorCodes(), lightroomColorCodes());

    // An empty stored list stands for the built-in one, not for a list without codes.
    setColorCodes({});
    ksForgetColorCodes();
    EXPECT_EQ(colorCodes(), photoMechanicColorCodes());
}

// A stored colour that could not be read arrives as an invalid one.
TEST_F(KsColorCodeTest, UnreadableStoredEntries)
{
    KsIoDefaults stored;
    stored.colorCodes = {KsColorCode(QStringLiteral("Keep"), QColor()),
                         KsColorCode(QStringLiteral("KEEP"), QColor(1, 2, 3))};
    ksSetIoDefaults(stored);
    EXPECT_EQ(colorCodes().size(), 2);
    // Case is ignored and the first match wins: "KEEP" gives index 1, although the second entry
    // has that exact spelling.
    EXPECT_FALSE(colorCodeFor(QStringLiteral("keep")).color.isValid());
    EXPECT_EQ(colorCodeIndex(QStringLiteral("KEEP")), 1);
}

// Browser threads look labels up while the GUI thread replaces the list.
TEST_F(KsColorCodeTest, LookUpsDuringReplacement)
{
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop) {
            const int i = colorCodeIndex(QStringLiteral("Green"));
            // 3 is the place of "Green" in a list that has it, 0 means not found; another index
            // would come from a half-replaced list.
            if (i != 0 && i != 3)
                ++bad;
        }
    });
    for (int i = 0; i < 200; ++i)
        setColorCodes(i % 2 ? lightroomColorCodes() : bridgeColorCodes());
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}
