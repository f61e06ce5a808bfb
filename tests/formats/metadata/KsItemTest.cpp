/*
 * Pins down when an item accepts a new value. A store is decided by state and priority, a merge by
 * state and stamp, and a plain copy by the value type. The tables run through these rules with
 * small integer items, and the last test applies the store helpers for language alternatives,
 * which also compare the main text. Schemas are built from such items, so a change of a rule here
 * reaches them too.
 */
#include "formats/metadata/KsItem.h"
#include "formats/metadata/KsLangAltStore.h"
#include "formats/metadata/KsListItem.h"
#include "formats/metadata/KsMeta_tiff.h"

#include <gtest/gtest.h>

namespace {

// One second apart, so the merge cases depend on the order of the stamps alone.
const QDateTime kOld(QDate(2020, 1, 1), QTime(10, 0, 0));
const QDateTime kNew(QDate(2020, 1, 1), QTime(10, 0, 1));

// Sets state, priority and stamp one by one rather than through set(), which would leave the state
// at Set; the tables need cleared and never-set items that still hold a value.
KsItem<int> item(int state, int priority, int value = 7, const QDateTime& stamp = QDateTime())
{
    KsItem<int> i;
    i.value = value;
    i.setState(state);
    i.setPriority(priority);
    i.setStamp(stamp);
    return i;
}

KsLangAlt alt(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    KsLangAlt a;
    for (const auto& e : entries)
        a.append(QString::fromUtf8(e.first), QString::fromUtf8(e.second));
    return a;
}

} // namespace

TEST(KsItemTest, NewItem)
{
    KsItem<QString> i;
    EXPECT_EQ(i.priority(), 1);
    EXPECT_EQ(i.state(), KsItemBase::NeverSet);
    EXPECT_TRUE(i.stamp().isNull());
    EXPECT_TRUE(i.value.isEmpty());
}

TEST(KsItemTest, StoreRules)
{
    // A store is taken when the item is not Set, or when storedAt is at least the held priority.
    // Set at 1 takes a store at 1 but not at 0; NeverSet at 11 takes a store at 0, and its
    // priority drops to 0.
    const struct {
        int state, priority, storedAt;
        bool taken;
    } cases[] = {
        {KsItemBase::Set, 1, 0, false},     {KsItemBase::Set, 1, 1, true},
        {KsItemBase::Set, 1, 2, true},      {KsItemBase::Set, 2, 1, false},
        {KsItemBase::Set, -1, -2, false},   {KsItemBase::Cleared, 5, 0, true},
        {KsItemBase::NeverSet, 11, 0, true}, {KsItemBase::NeverSet, 0, 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " at " << c.priority << ", store at " << c.storedAt);
        KsItem<int> i = item(c.state, c.priority, 7, kOld);
        i.set(8, c.storedAt);
        EXPECT_EQ(i.value, c.taken ? 8 : 7);
        EXPECT_EQ(i.priority(), c.taken ? c.storedAt : c.priority);
        EXPECT_EQ(i.state(), c.taken ? KsItemBase::Set : c.state);
        // A store never moves the stamp, whether it is taken or refused.
        EXPECT_EQ(i.stamp(), kOld);
    }
}

TEST(KsItemTest, MergeRules)
{
    // The other item wins if it is not NeverSet and either this one is NeverSet or the other stamp
    // is not older. Equal stamps therefore go to the other item, and a newer Cleared removes a
    // value.
    const struct {
        int thisState;
        QDateTime thisStamp;
        int otherState;
        QDateTime otherStamp;
        bool taken;
    } cases[] = {
        {KsItemBase::Set, kNew, KsItemBase::Set, kOld, false},
        {KsItemBase::Set, kOld, KsItemBase::Set, kOld, true},
        {KsItemBase::Set, kOld, KsItemBase::Cleared, kNew, true},
        {KsItemBase::Cleared, kNew, KsItemBase::Set, kOld, false},
        {KsItemBase::NeverSet, kNew, KsItemBase::Set, kOld, true},
        {KsItemBase::NeverSet, kNew, KsItemBase::Cleared, kOld, true},
        {KsItemBase::Set, kOld, KsItemBase::NeverSet, kNew, false},
    };
    for (const auto& c : cases) {
        KsItem<int> mine = item(c.thisState, 3, 1, c.thisStamp);
        const KsItem<int> other = item(c.otherState, 0, 2, c.otherStamp);
        mine.mergeFrom(other);
        EXPECT_EQ(mine.value, c.taken ? 2 : 1);
        EXPECT_EQ(mine.state(), c.taken ? c.otherState : c.thisState);
        // Priorities have no say in a merge: the other item at 0 replaces one at 3 and brings its
        // 0 along.
        EXPECT_EQ(mine.priority(), c.taken ? 0 : 3);
        EXPECT_EQ(mine.stamp(), c.taken ? c.otherStamp : c.thisStamp);
    }
}

// Items of different value types never copy, even where both hold a
// 32-bit number; a merge over such a pair moves only the stamp.
TEST(KsItemTest, TypeMismatchedCopiesAreRefused)
{
    KsItem<KsMeta_tiff::OrientationEnum> orientation;
    orientation.set(KsMeta_tiff::OrientationEnum(6), 2);
    KsItem<KsMeta_tiff::CompressionEnum> compression;
    compression.set(KsMeta_tiff::CompressionEnum(1), 0);
    compression.setStamp(kNew);
    orientation.copyFrom(compression);
    EXPECT_EQ(int(orientation.value), 6);
    EXPECT_EQ(orientation.priority(), 2);
    EXPECT_TRUE(orientation.stamp().isNull());

    KsItem<float> f;
    KsItem<int> i = item(KsItemBase::Set, 4, 9, kOld);
    f.copyFrom(i);
    EXPECT_EQ(f.state(), KsItemBase::NeverSet);
    // The never-set f would accept i, but the int value cannot go into a float item. The state
    // stays NeverSet while the stamp becomes kOld.
    f.mergeFrom(i);
    EXPECT_EQ(f.state(), KsItemBase::NeverSet);
    EXPECT_EQ(f.stamp(), kOld);

    // A list item and a plain item over the same list type do copy, in both directions, and the
    // priority comes along.
    KsListItem<float> list;
    KsItem<QList<float>> plain;
    plain.set({1.5f, 2.5f}, 3);
    list.copyFrom(plain);
    EXPECT_EQ(list.value, QList<float>({1.5f, 2.5f}));
    list.set({4.0f}, 5);
    plain.copyFrom(list);
    EXPECT_EQ(plain.value, QList<float>({4.0f}));
    EXPECT_EQ(plain.priority(), 5);
}

TEST(KsItemTest, ValueOrReadsOnlySetValues)
{
    KsItem<QString> s;
    s.set(QStringLiteral("old"), 1);
    // Clearing changes the state and keeps the value, so code that reads value directly still sees
    // "old"; valueOr returns the fallback.
    s.setState(KsItemBase::Cleared);
    EXPECT_EQ(s.valueOr(QString()), QString());
    EXPECT_EQ(s.value, QStringLiteral("old"));
    KsItem<int> i;
    i.markClearedIfNeverSet();
    EXPECT_EQ(i.state(), KsItemBase::Cleared);
}

TEST(KsItemTest, LanguageAlternativeStores)
{
    KsItem<KsLangAlt> parsed;
    ksStoreLangAltText(parsed, QStringLiteral("A"));
    EXPECT_EQ(parsed.value, alt({{"x-default", "A"}}));
    // The main text "A" agrees with the held one, so the translation is added.
    ksStoreXmpLangAlt(parsed, alt({{"x-default", "A"}, {"de", "B"}}));
    EXPECT_EQ(parsed.value, alt({{"x-default", "A"}, {"de", "B"}}));
    // Another main text does not displace the one already held.
    ksStoreXmpLangAlt(parsed, alt({{"x-default", "C"}}));
    EXPECT_EQ(parsed.value.defaultText(), QStringLiteral("A"));

    // Storing the same text again keeps the German entry; the different text "Z" below replaces
    // the whole alternative and drops it.
    ksStoreLangAltText(parsed, QStringLiteral("A"));
    EXPECT_EQ(parsed.value.count(), 2);
    ksStoreLangAltText(parsed, QStringLiteral("Z"));
    EXPECT_EQ(parsed.value, alt({{"x-default", "Z"}}));
    EXPECT_EQ(parsed.priority(), 1);

    // Priority 2 refuses both helpers, even for a packet whose main text agrees.
    KsItem<KsLangAlt> strong;
    strong.set(alt({{"x-default", "S"}}), 2);
    ksStoreLangAltText(strong, QStringLiteral("T"));
    ksStoreXmpLangAlt(strong, alt({{"x-default", "S"}, {"de", "D"}}));
    EXPECT_EQ(strong.value, alt({{"x-default", "S"}}));

    // An accepted packet value raises the priority from 0 to 1.
    KsItem<KsLangAlt> low;
    low.set(alt({{"x-default", "L"}}), 0);
    ksStoreXmpLangAlt(low, alt({{"x-default", "L"}, {"fr", "F"}}));
    EXPECT_EQ(low.value.count(), 2);
    EXPECT_EQ(low.priority(), 1);

    // A cleared item accepts any main text, and its old priority 4 falls to 1.
    KsItem<KsLangAlt> cleared;
    cleared.set(alt({{"x-default", "old"}}), 4);
    cleared.setState(KsItemBase::Cleared);
    ksStoreXmpLangAlt(cleared, alt({{"x-default", "new"}}));
    EXPECT_EQ(cleared.value.defaultText(), QStringLiteral("new"));
    EXPECT_EQ(cleared.priority(), 1);
}
