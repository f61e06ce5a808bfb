/*
 * Checks a table that ties the fields of a plain record to named parameters, in both directions.
 * toParams pushes the record's values into the parameters of the given sets, and fromParam takes
 * one parameter's value back through its row's conversion, range and edit hook. The result of
 * fromParam names the changed rows as a mask, which a later toParams can take to show just those
 * rows. The tests share one static table, while each builds the record and parameters it needs.
 */
#include "params/KsBoolParam.h"
#include "params/KsEnumParam.h"
#include "params/KsFloatParam.h"
#include "params/KsIntParam.h"
#include "params/KsParamSet.h"
#include "raster/KsSettingsFields.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Record
{
    int32_t count = 0;
    float offset = 0.0f;
    int32_t style = 0;
    bool on = false;
    int32_t hidden = 0;
    // Set by the hook edited() and by no row, so a test can tell whether the hook ran and what it
    // was given.
    int edits = 0;
    double previous = 0.0;
};

double twice(double v) { return 2.0 * v; }
double half(double v) { return v / 2.0; }
// Declared ahead because edited() asks the table for a mask, while the table's Count row names
// edited() as its hook.
const KsSettingsFields<Record, 5>& fields();

// Counts the edits and keeps the previous value; the offset changes with
// the count.
KsFieldMask edited(Record& r, double previous)
{
    ++r.edits;
    r.previous = previous;
    // The new count is already stored when the hook runs: with 10 in CountParam the count is 5 and
    // the offset becomes 5.
    r.offset = float(r.count);
    return fields().maskOf("Offset");
}

const KsSettingsFields<Record, 5>& fields()
{
    using G = KsSettingsGroup;
    // CountParam shows twice the count, so the row's 0 to 10 matches the made parameter's 0 to 20.
    // Count clamps what comes in and Style refuses it, while Hidden names no parameter at all.
    static const KsSettingsField<Record> rows[] = {
        ksField("Count", &Record::count, 0, G::Exposure, 0, KsFieldRange::Clamp, 0, 10)
            .withParam("CountParam", twice, half)
            .withEditHook(edited)
            .making(KsFieldParam::Int, "Count", "How many", 0, 20, 2),
        ksField("Offset", &Record::offset, 0, G::Exposure, 0.0f).withParam("OffsetParam", ksNegated, ksNegated),
        ksField("Style", &Record::style, 1, G::ColorEnhancement, 0, KsFieldRange::Reject, 0, 2).withParam("StyleParam"),
        ksField("On", &Record::on, 1, G::ColorEnhancement, false).withParam("OnParam"),
        ksField("Hidden", &Record::hidden, 0, G::Exposure, 0),
    };
    static const KsSettingsFields<Record, 5> table = ksSettingsFields(rows);
    return table;
}

template <class P>
P* named(const char* name)
{
    auto* p = new P;
    p->setName(QLatin1String(name));
    return p;
}

// Two sets, as a raster has one a stage instance.
struct Params
{
    KsParamSet first, second;
    KsIntParam* count = named<KsIntParam>("CountParam");
    KsFloatParam* offset = named<KsFloatParam>("OffsetParam");
    KsEnumParam* style = named<KsEnumParam>("StyleParam");
    KsBoolParam* on = named<KsBoolParam>("OnParam");
    // Carries the name of the Hidden row, which has no withParam, so a binding by the field's name
    // alone would be noticed.
    KsIntParam* unbound = named<KsIntParam>("Hidden");
    // Points at this object's own members, so a copied Params would still reach the sets of the
    // first one.
    QList<KsParamSet*> sets{&first, &second};

    Params()
    {
        first.addParam(count);
        first.addParam(offset);
        first.addParam(unbound);
        // Id 3 lies outside the Style row's 0 to 2, which gives the tests a value to be refused.
        for (int id : {0, 1, 2, 3})
            style->addItem(QString::number(id), id);
        second.addParam(style);
        second.addParam(on);
    }
};

} // namespace

TEST(KsSettingsFieldBinding, RowsShowTheirValuesDefaultsAndAltDefaults)
{
    Params p;
    Record r;
    r.count = 3;
    r.offset = 0.25f;
    r.style = 2;
    r.on = true;
    r.hidden = 7;
    // -1 reaches the rows of both instances: Count and Offset of 0, Style and On of 1.
    fields().toParams(r, p.sets, -1, KsParamTarget::Value, nullptr);
    EXPECT_EQ(p.count->value(), 6);
    EXPECT_EQ(p.offset->value(), -0.25f);
    EXPECT_EQ(p.style->currentIndex(), 2);
    EXPECT_TRUE(p.on->value());
    EXPECT_EQ(p.unbound->value(), 0) << "a row without a parameter shows nothing";

    fields().toParams(r, p.sets, -1, KsParamTarget::Default, nullptr);
    EXPECT_EQ(p.count->defaultValue(), 6);
    EXPECT_EQ(p.offset->defaultValue(), -0.25f);
    EXPECT_EQ(p.style->defaultIndex(), 2);

    // The alternate defaults of numbers only; an instance shows its rows.
    r.count = 4;
    r.style = 1;
    fields().toParams(r, p.sets, 0, KsParamTarget::AltDefault, nullptr);
    EXPECT_EQ(p.count->altDefault(), 8);
    EXPECT_EQ(p.offset->altDefault(), -0.25f);
    EXPECT_EQ(p.style->defaultIndex(), 2);
    fields().toParams(r, p.sets, 1, KsParamTarget::Value, nullptr);
    // The count is 4 by now, so a push to instance 0 would have shown 8.
    EXPECT_EQ(p.count->value(), 6) << "instance 1 leaves instance 0's parameters";
    EXPECT_EQ(p.style->currentIndex(), 1);
}

TEST(KsSettingsFieldBinding, AParameterHandsItsValueToItsRowsInTheirRange)
{
    Params p;
    Record r;
    p.count->setValue(8, nullptr);
    EXPECT_TRUE(fields().fromParam(p.count, r));
    EXPECT_EQ(r.count, 4);
    EXPECT_EQ(r.edits, 1) << "the row's change hook runs";

    p.count->setValue(40, nullptr);
    EXPECT_TRUE(fields().fromParam(p.count, r));
    EXPECT_EQ(r.count, 10) << "clamped to the row's range";

    p.offset->setValue(0.5f, nullptr);
    EXPECT_TRUE(fields().fromParam(p.offset, r));
    EXPECT_EQ(r.offset, -0.5f);

    p.on->setValue(true, nullptr);
    EXPECT_TRUE(fields().fromParam(p.on, r));
    EXPECT_TRUE(r.on);

    p.style->setCurrentIndex(3, nullptr);
    // True says that a row is bound to the parameter, even though that row refuses the value.
    EXPECT_TRUE(fields().fromParam(p.style, r));
    EXPECT_EQ(r.style, 0) << "a value outside a rejecting row's range is not taken";

    EXPECT_FALSE(fields().fromParam(p.unbound, r));
    EXPECT_EQ(r.hidden, 0);
    EXPECT_EQ(r.edits, 2);
}

// An edit names the rows it changed: the bound row and what its hook
// changed, which it learns the previous value for; a refused value names
// its row only, to be shown again. The push of a mask leaves the other
// rows' parameters alone.
TEST(KsSettingsFieldBinding, AnEditNamesTheRowsItChangedAndThePushShowsOnlyThose)
{
    Params p;
    Record r;
    r.count = 3;
    p.count->setValue(10, nullptr);
    const KsFieldEdit edit = fields().fromParam(p.count, r);
    EXPECT_EQ(edit.changed, fields().maskOf("Count") | fields().maskOf("Offset"));
    EXPECT_EQ(r.previous, 3.0);
    EXPECT_EQ(r.offset, 5.0f);

    p.style->setCurrentIndex(3, nullptr);
    const KsFieldEdit refused = fields().fromParam(p.style, r);
    EXPECT_TRUE(refused.bound);
    EXPECT_EQ(refused.changed, fields().maskOf("Style"));
    EXPECT_EQ(r.edits, 1) << "no hook runs for a refused value";

    // The mask holds Count and Offset only, so this 2 must not reach StyleParam, while the offset
    // of 5 is shown negated.
    r.style = 2;
    p.offset->setValue(0.0f, nullptr);
    fields().toParams(r, p.sets, -1, KsParamTarget::Value, nullptr, edit.changed);
    EXPECT_EQ(p.offset->value(), -5.0f);
    EXPECT_EQ(p.style->currentIndex(), 3) << "a row outside the mask is not shown";
}

TEST(KsSettingsFieldBinding, ARowMakesItsParameter)
{
    std::unique_ptr<KsIntParam> made(fields().makeParam<KsIntParam>("CountParam", "KsSettingsFieldBinding"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name(), QStringLiteral("CountParam"));
    EXPECT_EQ(made->label(), QStringLiteral("Count"));
    EXPECT_EQ(made->toolTip(), QStringLiteral("How many"));
    made->setValue(25, nullptr);
    EXPECT_EQ(made->value(), 20) << "the row's range";
    EXPECT_EQ(fields().makeParam<KsIntParam>("OffsetParam", "KsSettingsFieldBinding"), nullptr)
        << "a row without a description makes none";
}
