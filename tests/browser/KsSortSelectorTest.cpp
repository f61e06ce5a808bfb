/*
 * Checks the sort drop-down against the shared browser manager in both directions. A row chosen
 * with the keyboard must set the manager's order, and an order set on the manager must move the
 * row of the selectors that exist, which is checked after a turn of the event loop. The fixture
 * puts the manager back to sorting by name before each test, because the tests share that one
 * instance.
 */
#include "BrowserFoldersFixture.h"

#include "browser/KsBrowserManager.h"
#include "browser/KsSortSelector.h"

#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTest>

namespace {

class KsSortSelectorTest : public BrowserFoldersFixture
{
protected:
    void SetUp() override
    {
        BrowserFoldersFixture::SetUp();
        KsBrowserManager::instance()->setSortOrder(KsSortByName);
        turnEventLoop();
    }
};

// Makes the row current without a choice, as the manager's announcement
// would, then moves one row down with the keyboard as a person does.
void chooseRowBelow(KsSortSelector& selector, int row)
{
    {
        const QSignalBlocker blocker(selector);
        selector.setCurrentIndex(row - 1);
    }
    QTest::keyClick(&selector, Qt::Key_Down);
}

} // namespace

TEST_F(KsSortSelectorTest, EntriesCarryTheirOrdersWithNewestBeforeOldest)
{
    KsSortSelector selector;
    const QStringList texts = {"By name",      "By file suffix", "By rating",    "By color",
                               "Tagged first", "Newest first",   "Oldest first", "Have settings first"};
    // Row and order part ways at rows 5 and 6: "Newest first" in row 5 carries 6 and "Oldest
    // first" in row 6 carries 5. The row number can therefore not stand in for the item data.
    const int orders[] = {0, 1, 2, 3, 4, 6, 5, 7};
    ASSERT_EQ(selector.count(), 8);
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(selector.itemText(row), texts.at(row));
        EXPECT_EQ(selector.itemData(row).toInt(), orders[row]) << row;
    }
    EXPECT_EQ(selector.toolTip(), QStringLiteral("Change thumbnail sort order"));
    EXPECT_EQ(selector.focusPolicy(), Qt::NoFocus);
}

TEST_F(KsSortSelectorTest, ChoosingAnEntrySendsItsOrderToTheManager)
{
    KsBrowserManager* manager = KsBrowserManager::instance();
    KsSortSelector selector;
    const std::pair<int, KsSortOrder> cases[] = {
        {5, KsSortNewestFirst}, {6, KsSortOldestFirst}, {7, KsSortSettingsFirst}, {1, KsSortBySuffix}};
    for (const auto& c : cases) {
        chooseRowBelow(selector, c.first);
        // Read before the event loop turns, so the choice has to reach the manager within the key
        // press itself.
        EXPECT_EQ(manager->sortOrder(), c.second) << c.first;
        turnEventLoop();
        EXPECT_EQ(selector.currentIndex(), c.first);
    }
}

TEST_F(KsSortSelectorTest, FollowsTheManagerWithoutSendingBack)
{
    KsBrowserManager* manager = KsBrowserManager::instance();
    KsSortSelector first;
    KsSortSelector second;
    manager->setSortOrder(KsSortOldestFirst);
    turnEventLoop();
    EXPECT_EQ(first.currentIndex(), 6);
    EXPECT_EQ(second.currentIndex(), 6);

    chooseRowBelow(first, 3);
    turnEventLoop();
    EXPECT_EQ(second.currentIndex(), 3);

    // An order that no entry carries selects the first entry.
    manager->setSortOrder(KsSortOrder(42));
    turnEventLoop();
    EXPECT_EQ(first.currentIndex(), 0);

    QSignalSpy announced(manager, &KsBrowserManager::sortOrderChanged);
    first.setSortOrder(KsSortNewestFirst);
    turnEventLoop();
    EXPECT_EQ(first.currentIndex(), 5);
    EXPECT_EQ(announced.count(), 0);
    // The manager still holds 42, so the selector's own setter moved its row and wrote nothing
    // back.
    EXPECT_EQ(int(manager->sortOrder()), 42);
}
