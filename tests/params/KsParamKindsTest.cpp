/*
 * Checks the parameter classes through their setters, getters and signals: which values are
 * stored, which calls signal, and which caller is passed along. Most tests attach a ChangeLog to a
 * parameter, call setters with the address of tagA or tagB as caller, and then count the recorded
 * calls. Small fake maps and a fake profile take the place of real ones for the parameters that
 * hold such objects. The colour list test also changes the program-wide parameter defaults and
 * their observer, and has to put both back before it ends.
 */
#include "params/KsBoolParam.h"
#include "params/KsColorListParam.h"
#include "params/KsColorMapParam.h"
#include "params/KsColorParam.h"
#include "params/KsCropParam.h"
#include "params/KsDistortionParam.h"
#include "params/KsEnumParam.h"
#include "params/KsExposureParam.h"
#include "params/KsFloatParam.h"
#include "params/KsIntParam.h"
#include "params/KsModeParam.h"
#include "params/KsNoiseProfileParam.h"
#include "params/KsParamGroup.h"
#include "params/KsParamSet.h"
#include "params/KsParamsDefaults.h"
#include "params/KsPresetParam.h"
#include "params/KsSpacerParam.h"
#include "params/KsTextParam.h"
#include "pixel/KsColorTemperature.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// Records every paramChanged of one parameter with its caller.
struct ChangeLog
{
    // The lambda keeps a pointer to this log, so the log must stay where it was built. Its QObject
    // member rules out copying, and as the connection's context object it cuts the connection when
    // the log is destroyed.
    explicit ChangeLog(KsParamSpec* p)
    {
        QObject::connect(p, &KsParamSpec::paramChanged, &guard,
                         [this](KsParamSpec* param, void* caller) { calls.push_back({param, caller}); });
    }
    QObject guard;  // ends the connection with the log
    std::vector<std::pair<KsParamSpec*, void*>> calls;
};

// Only the addresses matter: they are two distinct caller pointers, and the values are not read.
int tagA;
int tagB;

} // namespace

TEST(KsParamSpec, TypeCodesAndDefaults)
{
    KsParamSet set;
    KsParamGroup group;
    KsBoolParam b;
    KsIntParam i;
    KsFloatParam f;
    KsEnumParam e;
    KsTextParam t;
    KsColorParam c;
    KsColorListParam cl;
    KsNoiseProfileParam np;
    KsColorMapParam cm;
    KsPresetParam pp(nullptr);
    KsCropParam cr;
    KsModeParam m;
    KsDistortionParam d;
    KsSpacerParam s;
    KsExposureParam x;
    // The numbers are the expected type() codes, written out here so that renumbering a class
    // makes the test fail.
    const std::vector<std::pair<KsParamSpec*, int>> table = {
        {&set, 0}, {&group, 1}, {&b, 2}, {&i, 3},  {&f, 4},   {&e, 5},  {&t, 6},   {&c, 7},  {&cl, 8},
        {&np, 9},  {&cm, 10},   {&pp, 11}, {&cr, 12}, {&m, 13}, {&d, 14}, {&s, 15}, {&x, 16}};
    for (const auto& row : table) {
        EXPECT_EQ(row.first->type(), row.second);
        EXPECT_EQ(row.first->label(), QStringLiteral("Unnamed"));
        EXPECT_TRUE(row.first->isEnabled());
        EXPECT_FALSE(row.first->isHidden());
    }
    EXPECT_EQ(t.lineCount(), 1);
    EXPECT_FALSE(t.isReadOnly());
    EXPECT_TRUE(cr.showToolButton());
    EXPECT_FALSE(cr.autoActivate());
    EXPECT_EQ(cr.aspectWidth(), 1);
    EXPECT_EQ(cr.aspectHeight(), 1);
    EXPECT_EQ(c.sampleLimit(), -1.0f);
    EXPECT_EQ(m.mode(), -1);
    EXPECT_EQ(m.noTrainMode(), -1);
    EXPECT_EQ(m.matchQuality(), 3);
}

// Each setter emits once per real change, with its caller, and never for
// a value that leaves the parameter as it was; with notification off it is
// silent but still stores.
TEST(KsParamSpec, ChangeSignalOncePerRealChange)
{
    KsBoolParam b;
    KsIntParam i;
    i.setRange(0, 100, 5);
    KsFloatParam f;
    f.setRange(-1.0f, 1.0f, 0.01f);
    KsEnumParam e;
    KsTextParam t;
    KsColorParam c;
    KsCropParam cr;
    KsModeParam m;
    struct Case
    {
        KsParamSpec* param;
        std::function<void(void*)> change;
        std::function<void(void*)> same;
    };
    // The second call need not pass the same argument, only one that ends up as the same stored
    // value. With steps of 0.01, 0.5000004 falls back to 0.5, just as 39 falls to 40 with steps of
    // 5. The enum has no items, yet id 7 is expected to be accepted.
    const std::vector<Case> cases = {
        {&b, [&](void* k) { b.setValue(true, k); }, [&](void* k) { b.setValue(true, k); }},
        {&i, [&](void* k) { i.setValue(42, k); }, [&](void* k) { i.setValue(39, k); }},  // both 40
        {&f, [&](void* k) { f.setValue(0.5f, k); }, [&](void* k) { f.setValue(0.5000004f, k); }},
        {&e, [&](void* k) { e.setCurrentIndex(7, k); }, [&](void* k) { e.setCurrentIndex(7, k); }},
        {&t, [&](void* k) { t.setText("x", k); }, [&](void* k) { t.setText("x", k); }},
        {&c, [&](void* k) { c.setValue(KsPixel{1, 2, 3, 256}, k); },
         [&](void* k) { c.setValue(KsPixel{1, 2, 3, 256}, k); }},
        {&cr, [&](void* k) { cr.setCropRect(KsRect(1, 2, 30, 40), k); },
         [&](void* k) { cr.setCropRect(KsRect(1, 2, 30, 40), k); }},
        {&m, [&](void* k) { m.setMode(1, k); }, [&](void* k) { m.setMode(1, k); }},
    };
    for (const Case& cs : cases) {
        ChangeLog log(cs.param);
        // The two calls use different callers, so a single entry with tagA shows that the first
        // call signalled and the second did not.
        cs.change(&tagA);
        cs.same(&tagB);
        ASSERT_EQ(log.calls.size(), 1u) << "type " << cs.param->type();
        EXPECT_EQ(log.calls[0].first, cs.param);
        EXPECT_EQ(log.calls[0].second, &tagA);
    }
    // Forced crop and unconditional guide lines signal every time.
    ChangeLog cropLog(&cr);
    // The rectangle is already (1, 2, 30, 40) from the loop above, so the one signal comes from
    // the final true argument alone.
    cr.setCropRect(KsRect(1, 2, 30, 40), &tagB, true);
    EXPECT_EQ(cropLog.calls.size(), 1u);
    KsDistortionParam d;
    ChangeLog linesLog(&d);
    d.setLines({}, &tagA);
    d.setLines({}, &tagA);
    EXPECT_EQ(linesLog.calls.size(), 2u);

    KsIntParam quiet;
    ChangeLog quietLog(&quiet);
    quiet.setNotify(false);
    quiet.setValue(9, &tagA);
    EXPECT_EQ(quiet.value(), 9);
    EXPECT_TRUE(quietLog.calls.empty());
}

TEST(KsIntParam, QuantisesClampsAndRounds)
{
    KsIntParam p;
    // Values go to the nearest step of 10: 14 becomes 10, while 15, halfway, goes up to 20. Values
    // beyond the range, such as 500, end at the limit, 50.
    p.setRange(-50, 50, 10);
    struct
    {
        int in;
        int out;
    } table[] = {{0, 0}, {14, 10}, {15, 20}, {-14, -10}, {49, 50}, {500, 50}, {-500, -50}};
    for (const auto& row : table) {
        p.setValue(row.in, nullptr);
        EXPECT_EQ(p.value(), row.out) << row.in;
    }
    // The step-function form moves the ends onto their own steps.
    KsIntParam g;
    // The steps are 0, 10, up to 100, so the limit 3 moves to 0 and 97 moves to 100. That is why
    // 1000 is then clamped to 100 and not to 97.
    g.setRange(3, 97, new KsLinearStepFunc(0.0f, 100.0f, 10.0f));
    EXPECT_EQ(g.minValue(), 0);
    EXPECT_EQ(g.maxValue(), 100);
    g.setValue(1000, nullptr);
    EXPECT_EQ(g.value(), 100);
}

TEST(KsFloatParam, RangeSnapAndTolerance)
{
    KsFloatParam p;
    // The third argument is the step for stored values and the fourth the coarser grid for
    // dragging.
    p.setRange(0.0f, 2.0f, 0.25f, 0.5f);
    p.setValue(0.3f, nullptr);
    EXPECT_FLOAT_EQ(p.value(), 0.25f);
    p.setValue(7.0f, nullptr);
    EXPECT_FLOAT_EQ(p.value(), 2.0f);
    p.setValue(-7.0f, nullptr);
    EXPECT_FLOAT_EQ(p.value(), 0.0f);
    EXPECT_TRUE(p.hasDragSnap());
    // 0.74 / 0.5 is 1.48, which rounds to 1 and gives 0.5. With a drag grid of 0, below, the value
    // comes back as it is, not even rounded to the 0.25 step.
    EXPECT_FLOAT_EQ(p.snapDragged(0.74f), 0.5f);
    p.setRange(0.0f, 2.0f, 0.25f, 0.0f);
    EXPECT_FALSE(p.hasDragSnap());
    EXPECT_FLOAT_EQ(p.snapDragged(0.74f), 0.74f);

    // Without a step function only the 1e-6 tolerance decides.
    KsFloatParam free;
    ChangeLog log(&free);
    // A change of 1e-6 from the initial value is still within the tolerance and is dropped; 3e-6
    // exceeds it and signals.
    free.setValue(1e-6f, nullptr);
    EXPECT_TRUE(log.calls.empty());
    free.setValue(3e-6f, nullptr);
    EXPECT_EQ(log.calls.size(), 1u);
    // A NaN must not replace the stored number, so the 3e-6 set before has to survive.
    free.setValue(std::nanf(""), nullptr);
    EXPECT_FLOAT_EQ(free.value(), 3e-6f);
}

TEST(KsParamSpec, DefaultsAndAlternateState)
{
    KsFloatParam f;
    KsIntParam i;
    int defaults = 0;
    QObject::connect(&f, &KsParamSpec::defaultChanged, [&] { ++defaults; });
    QObject::connect(&i, &KsParamSpec::defaultChanged, [&] { ++defaults; });
    ChangeLog fLog(&f);
    f.setDefault(1.5f);
    f.setAltDefault(-1.0f);
    f.setAltDefault(-1.0f);
    i.setDefault(3);
    i.setAltDefault(8);
    // Five setter calls give four signals, because the repeated alternate default of -1 changes
    // nothing. Defaults report through defaultChanged only, so the paramChanged log stays empty.
    EXPECT_EQ(defaults, 4);
    EXPECT_TRUE(fLog.calls.empty());
    EXPECT_FLOAT_EQ(f.defaultValue(), 1.5f);
    EXPECT_FLOAT_EQ(f.altDefault(), -1.0f);
    EXPECT_EQ(i.altDefault(), 8);

    std::vector<void*> alt;
    QObject::connect(&i, &KsParamSpec::altStateChanged, [&](KsParamSpec*, void* caller) { alt.push_back(caller); });
    i.setAltState(true, &tagA);
    i.setAltState(true, &tagB);
    i.setAltState(false, &tagB);
    // The middle call repeats true and is silent. The tagB entry therefore comes from switching
    // the state off.
    EXPECT_EQ(alt, (std::vector<void*>{&tagA, &tagB}));
    i.setAltMode(":/on.png", ":/off.png", "Relative");
    EXPECT_EQ(i.altMode().offIcon, QStringLiteral(":/off.png"));
}

TEST(KsEnumParam, IdsPositionsAndSeparators)
{
    KsEnumParam e;
    // An item added without an id takes its position as its id. Separators occupy positions too,
    // so "Adobe" gets id 4 although it is only the third real item.
    e.addItem("Auto");         // position 0
    e.addItem("sRGB", 40);
    e.addSeparator();
    e.addSeparator("Profiles");
    e.addItem("Adobe");        // position 4
    ASSERT_EQ(e.count(), 5);
    EXPECT_EQ(e.idAt(0), 0);
    EXPECT_EQ(e.idAt(1), 40);
    EXPECT_EQ(e.idAt(2), -1);
    EXPECT_EQ(e.itemText(2), QStringLiteral("---------------"));
    EXPECT_EQ(e.itemText(3), QStringLiteral("Profiles"));
    EXPECT_FALSE(e.isItemEnabled(2));
    EXPECT_FALSE(e.isItemEnabled(3));
    EXPECT_EQ(e.idAt(4), 4);
    EXPECT_EQ(e.indexOfId(40), 1);
    EXPECT_EQ(e.indexOfId(41), -1);

    // The value is an id: choosing "sRGB" stores 40, not its position 1.
    e.setCurrentIndex(40, nullptr);
    EXPECT_EQ(e.currentIndex(), 40);
    EXPECT_EQ(e.indexOfId(e.currentIndex()), 1);

    int texts = 0, states = 0;
    QObject::connect(&e, &KsEnumParam::itemTextChanged, [&](int) { ++texts; });
    QObject::connect(&e, &KsEnumParam::itemStateChanged, [&](int) { ++states; });
    // No item 9 exists, so this call is ignored without a signal and only the "Adobe RGB" change
    // is counted.
    e.setItemText(9, "nope");
    e.setItemText(4, "Adobe RGB");
    e.setItemEnabledById(40, false);
    e.setItemEnabledById(40, false);
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(states, 1);
    EXPECT_FALSE(e.isItemEnabled(1));

    e.setItemStatus(1, 2);
    EXPECT_EQ(e.itemStatus(1), 2);
    EXPECT_EQ(e.itemStatus(0), -1);
    // The data is stored by position 1 and read back by id 40, which is the same item. An unknown
    // id or position gives an invalid QVariant.
    e.setItemData(1, 7.5);
    EXPECT_EQ(e.itemDataById(40).toDouble(), 7.5);
    EXPECT_FALSE(e.itemDataById(1234).isValid());
    EXPECT_FALSE(e.itemData(99).isValid());

    ChangeLog log(&e);
    e.setDefaultIndex(4);
    EXPECT_TRUE(log.calls.empty());
    e.clear();
    EXPECT_EQ(e.count(), 0);
    // An emptied enum has no choice, shown as -1, whereas an emptied colour list goes back to
    // index 0.
    EXPECT_EQ(e.currentIndex(), -1);
}

TEST(KsEnumParam, UniqueText)
{
    KsEnumParam e;
    EXPECT_EQ(e.uniqueText("Mine", " %1"), QStringLiteral("Mine"));
    e.addItem("Mine");
    e.addItem("Mine 2");
    // Numbering starts at 2, and "Mine 2" is taken, so 3 is the first free number.
    EXPECT_EQ(e.uniqueText("Mine", " %1"), QStringLiteral("Mine 3"));
    // The list holds x and x2 to x100, which uses up the 99 numbers tried. The last candidate is
    // then returned although it is already in the list, so the result is not unique in this case.
    KsEnumParam full;
    full.addItem("x");
    for (int n = 2; n <= 100; ++n)
        full.addItem(QStringLiteral("x%1").arg(n));
    // Gives up after 99 tries rather than looping on.
    EXPECT_EQ(full.uniqueText("x", "%1"), QStringLiteral("x100"));
}

TEST(KsParamSet, OwnsEnablesAndCollects)
{
    // These objects are on the heap because a set or group deletes what was added to it; a
    // parameter on the stack would be destroyed twice.
    auto* set = new KsParamSet;
    auto* a = new KsBoolParam;
    a->setName("A");
    auto* group = new KsParamGroup("G", "Group title");
    auto* b = new KsIntParam;
    b->setName("B");
    group->addParam(b);
    set->addParam(a);
    set->addParam(group);
    EXPECT_EQ(set->count(), 2);
    EXPECT_EQ(set->param(1), group);
    EXPECT_EQ(set->param(2), nullptr);
    EXPECT_EQ(group->label(), QStringLiteral("Group title"));
    EXPECT_EQ(set->findParam("B"), b);

    QList<KsParamSpec*> all;
    set->collectParams(all);
    // The nested parameter b is found, but the group itself is left out of the result.
    EXPECT_EQ(all, (QList<KsParamSpec*>{a, b}));

    std::vector<KsParamSpec*> disabled;
    for (KsParamSpec* p : std::vector<KsParamSpec*>{set, a, b})
        QObject::connect(p, &KsParamSpec::enableStateChanged,
                         [&](KsParamSpec* param, void* caller) {
                             EXPECT_EQ(caller, &tagA);
                             disabled.push_back(param);
                         });
    // The change reaches a, and b inside the group, with the same caller, and the set signals
    // before its children. The repeated call adds nothing. The group is not connected, so its own
    // signal is not checked here.
    set->setEnabled(false, &tagA);
    set->setEnabled(false, &tagA);
    EXPECT_EQ(disabled, (std::vector<KsParamSpec*>{set, a, b}));
    EXPECT_FALSE(b->isEnabled());

    ChangeLog log(b);
    // Switching notification off on the set also silences b, one level further down.
    set->setNotify(false);
    b->setValue(5, nullptr);
    EXPECT_TRUE(log.calls.empty());
    delete set;  // deletes a, group and b; the sanitiser build checks it
}

TEST(KsParamSpec, QueuedConnectionCarriesParamAndCaller)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // Queued delivery needs an application object to process events, unlike the direct connections
    // of the other tests. Qt keeps using argc and argv, so they must live as long as app.
    QCoreApplication app(argc, argv);
    KsFloatParam f;
    KsParamSpec* got = nullptr;
    void* caller = nullptr;
    QObject receiver;
    QObject::connect(
        &f, &KsParamSpec::paramChanged, &receiver,
        [&](KsParamSpec* p, void* c) {
            got = p;
            caller = c;
        },
        Qt::QueuedConnection);
    f.setValue(2.0f, &tagB);
    // The arguments wait in a posted event, so nothing has arrived until processEvents runs.
    EXPECT_EQ(got, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(got, &f);
    EXPECT_EQ(caller, &tagB);
}

TEST(KsColorListParam, IndexRulesAndSave)
{
    KsColorListParam list;
    EXPECT_EQ(list.color(-1).r, 0.0f);
    EXPECT_TRUE(list.name(-1).isNull());
    list.addColor(KsPixel{1, 1, 1, 256}, "Custom");
    list.addColor(KsPixel{10, 20, 30, 256}, "Warmish");
    list.addColor(KsPixel{0, 0, 0, 0}, "---------------");
    list.addColor(KsPixel{40, 50, 60, 256}, "Cool");
    EXPECT_TRUE(list.isSeparator(2));
    EXPECT_FALSE(list.isSeparator(1));
    ChangeLog log(&list);
    // An index past the end is clamped to the last item, 3. Setting 3 afterwards is then no
    // change, which leaves one signal.
    list.setCurrentIndex(99, &tagA);
    EXPECT_EQ(list.currentIndex(), 3);
    list.setCurrentIndex(3, &tagA);
    EXPECT_EQ(log.calls.size(), 1u);
    // Removing the last item while it is current moves the choice to the new last one, here the
    // separator. Index 17 does not exist, so the next removal does nothing.
    list.removeColor(3);
    EXPECT_EQ(list.currentIndex(), 2);
    list.removeColor(17);
    EXPECT_EQ(list.count(), 3);

    QString toldName;
    // The observer writes to a local variable by reference, so it must be unregistered before this
    // test returns.
    ksSetParamsDefaultsObserver([&toldName](const KsParamsDefaults& before, const KsParamsDefaults& after) {
        for (auto it = after.savedColors.cbegin(); it != after.savedColors.cend(); ++it) {
            if (before.savedColors.value(it.key()) != it.value())
                toldName = it.key();
        }
    });
    list.setArrayName("TestColors");
    list.save();
    ksSetParamsDefaultsObserver(nullptr);
    EXPECT_EQ(toldName, QStringLiteral("TestColors")) << "the program is told, to store the list";
    // The saved list is copied out before the defaults are reset; the reset keeps "TestColors"
    // from leaking into other tests. Custom, Warmish and the separator were left in the list, so
    // the two saved entries are Warmish and the separator.
    const QVector<KsSavedColor> saved = ksParamsDefaults().savedColors.value(QStringLiteral("TestColors"));
    ksSetParamsDefaults(KsParamsDefaults());
    ASSERT_EQ(saved.size(), 2);  // the first item is not saved
    EXPECT_EQ(saved.at(0).name, QStringLiteral("Warmish"));
    EXPECT_EQ(saved.at(0).color.g, 20.0f);

    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.currentIndex(), 0);
}

// The two whites are appended after the user's items, in order, with the
// colours of their temperatures: the warm one redder than the cool one.
TEST(KsColorListParam, DefaultColorsAreTheTwoWhites)
{
    KsColorListParam list;
    list.addColor(KsPixel{1, 1, 1, 256}, "Custom");
    int items = 0;
    QObject::connect(&list, &KsColorListParam::itemsChanged, [&items] { ++items; });
    list.addDefaultColors();
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.name(1), QStringLiteral("Warm white"));
    EXPECT_EQ(list.name(2), QStringLiteral("Cool white"));
    // Exact comparison works because both sides come from the same conversion. It checks the
    // temperatures, tints and order, while the red to blue ratio below checks the colours
    // themselves.
    const KsPixel warm = ksTemperatureTintToRGB(4200.0f, -2.0f);
    const KsPixel cool = ksTemperatureTintToRGB(5500.0f, 0.0f);
    const KsPixel got[2] = {list.color(1), list.color(2)};
    const KsPixel want[2] = {warm, cool};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i].r, want[i].r);
        EXPECT_EQ(got[i].g, want[i].g);
        EXPECT_EQ(got[i].b, want[i].b);
        EXPECT_EQ(got[i].a, want[i].a);
    }
    EXPECT_GT(got[0].r / got[0].b, got[1].r / got[1].b);
    // Two items were added, yet addDefaultColors is expected not to emit itemsChanged.
    EXPECT_EQ(items, 0);
}

namespace {

struct FakeMap
{
    int ident;
    int records;
    int id() const { return ident; }
    int count() const { return records; }
};

struct FakeProfile : KsRefCountBase
{
};

} // namespace

TEST(KsColorMapParam, ValueReplacesDefaultsOfOtherSize)
{
    KsColorMapParam p;
    ChangeLog log(&p);
    // The defaults have 7 and 2 records. A value with 7 fits the first, which keeps id 1, but not
    // the second, which is replaced by the value and so reports id 3.
    p.setDefault(FakeMap{1, 7});
    p.setAltDefault(FakeMap{2, 2});
    p.setValue(FakeMap{3, 7}, &tagA);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(p.value<FakeMap>()->id(), 3);
    EXPECT_EQ(p.defaultValue<FakeMap>()->id(), 1);   // same size: kept
    EXPECT_EQ(p.altDefault<FakeMap>()->id(), 3);     // other size: replaced
    // The id alone decides whether a map is new: with id 3 again, the different count of 9 goes
    // unnoticed. A changed map therefore needs a new id.
    p.setValue(FakeMap{3, 9}, &tagA);                // same identity
    EXPECT_EQ(log.calls.size(), 1u);
}

namespace {

// A map whose records carry one number; a record change renews the map's
// identity, as the real maps do.
struct FakeRecord
{
    int value = 0;
    int* ownerId = nullptr;
    // Only the number is copied, never ownerId, so the record stays tied to its own map and renews
    // that map's id.
    void assignValues(const FakeRecord& other)
    {
        value = other.value;
        if (ownerId)
            ++*ownerId;
    }
};

struct FakeRecordMap
{
    int ident = 0;
    std::vector<FakeRecord> records;
    FakeRecordMap(int id, int count) : ident(id), records(size_t(count)) { relink(); }
    // A plain member copy would leave the records pointing at the source map's id, and a change in
    // the copy would then renew the wrong map.
    FakeRecordMap(const FakeRecordMap& other) : ident(other.ident), records(other.records) { relink(); }
    void relink()
    {
        for (FakeRecord& r : records)
            r.ownerId = &ident;
    }
    int id() const { return ident; }
    int count() const { return int(records.size()); }
    FakeRecord& record(int i) { return records[size_t(i)]; }
};

} // namespace

// A record change copies the map (the stored one is never changed in
// place), renews the copy's identity and signals the value's change only.
TEST(KsColorMapParam, RecordSettersReplaceOneRecordOfACopy)
{
    KsColorMapParam p;
    // No defaults have been set, so this value also fills them; the default checks below rely on
    // that.
    p.setValue(FakeRecordMap(10, 2), &tagA);
    const FakeRecordMap* before = p.value<FakeRecordMap>();
    ChangeLog log(&p);
    int defaultsChanged = 0;
    QObject::connect(&p, &KsParamSpec::defaultChanged, [&] { ++defaultsChanged; });

    p.setValueRecord<FakeRecordMap>(1, FakeRecord{7, nullptr}, &tagB);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].second, &tagB);
    const FakeRecordMap* after = p.value<FakeRecordMap>();
    EXPECT_NE(after, before);
    EXPECT_EQ(after->records[1].value, 7);
    EXPECT_EQ(after->records[0].value, 0);
    // The copy starts with id 10 and the record change raises it; with the old id, the parameter
    // would take it for the same map.
    EXPECT_NE(after->id(), 10);
    EXPECT_EQ(p.defaultValue<FakeRecordMap>()->records[1].value, 0);

    p.setDefaultRecord<FakeRecordMap>(0, FakeRecord{3, nullptr}, &tagB);
    p.setAltDefaultRecord<FakeRecordMap>(1, FakeRecord{4, nullptr}, &tagB);
    EXPECT_EQ(defaultsChanged, 2);
    EXPECT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(p.defaultValue<FakeRecordMap>()->records[0].value, 3);
    EXPECT_EQ(p.altDefault<FakeRecordMap>()->records[1].value, 4);
    EXPECT_EQ(p.value<FakeRecordMap>()->records[0].value, 0);

    // These are the indexes just outside a map of two records; neither setter may store or signal
    // anything.
    for (int index : {-1, 2}) {
        p.setValueRecord<FakeRecordMap>(index, FakeRecord{9, nullptr}, &tagB);
        p.setDefaultRecord<FakeRecordMap>(index, FakeRecord{9, nullptr}, &tagB);
    }
    EXPECT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(defaultsChanged, 2);
    KsColorMapParam empty;
    empty.setValueRecord<FakeRecordMap>(0, FakeRecord{9, nullptr}, &tagB);
    EXPECT_EQ(empty.value<FakeRecordMap>(), nullptr);
}

TEST(KsNoiseProfileParam, HoldsAndSignalsReplacement)
{
    KsNoiseProfileParam p;
    ChangeLog log(&p);
    EXPECT_FALSE(p.hasProfile());
    KsRefPtr<FakeProfile> profile(new FakeProfile);
    p.setProfile(profile, &tagA);
    p.setProfile(profile, &tagA);
    EXPECT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(p.profile<FakeProfile>().get(), profile.get());
    // One reference belongs to this test and one to the parameter. Setting a null profile releases
    // the second and counts as a change.
    EXPECT_EQ(profile->currentRefCount(), 2);
    p.setProfile(KsRefPtr<FakeProfile>(), &tagB);
    EXPECT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(profile->currentRefCount(), 1);
}

TEST(KsModeParam, StatusAndBusySignals)
{
    KsModeParam m;
    m.addMode("Smart preset");
    m.addMode("Manual");
    EXPECT_EQ(m.modeCount(), 2);
    EXPECT_EQ(m.modeText(1), QStringLiteral("Manual"));
    ChangeLog log(&m);
    m.setStatus(0, &tagA);
    m.setStatus(0, &tagA);
    EXPECT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(m.matchQuality(), 0);
    int busy = 0, idle = 0;
    QObject::connect(&m, &KsModeParam::busy, [&] { ++busy; });
    QObject::connect(&m, &KsModeParam::idle, [&] { ++idle; });
    // Only a switch between the two states signals, so four calls give one busy and one idle.
    m.setBusy(true);
    m.setBusy(true);
    m.setBusy(false);
    m.setBusy(false);
    EXPECT_EQ(busy, 1);
    EXPECT_EQ(idle, 1);
}

TEST(KsCropParam, AspectAndDefault)
{
    KsCropParam c;
    ChangeLog log(&c);
    // These are the initial values, so nothing changes. The next call changes the mode and the
    // ratio together but signals once.
    c.setAspect(0, 1, 1, &tagA);
    EXPECT_TRUE(log.calls.empty());
    c.setAspect(2, 3, 2, &tagA);
    EXPECT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(c.aspectMode(), 2);
    c.setDefaultRect(KsRect(0, 0, 10, 10));
    EXPECT_EQ(c.defaultRect().right, 10);
    EXPECT_EQ(log.calls.size(), 1u);
}
