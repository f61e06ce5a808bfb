/*
 * Checks the factory that turns a parameter into its editor control. It walks a table of parameter
 * kinds and compares the control's class, its parent and the space asked for around it, then
 * passes two kinds that the factory must refuse with an exception. A fixture widget parents the
 * controls, which also lets the refusal test see whether one was left behind.
 */
#include "EditorFixture.h"

#include "core/KsEx.h"
#include "editor/KsParamControlFactory.h"
#include "params/KsBoolParam.h"
#include "params/KsEnumParam.h"
#include "params/KsFloatParam.h"
#include "params/KsIntParam.h"
#include "params/KsModeParam.h"
#include "params/KsSpacerParam.h"
#include "params/KsTextParam.h"

#include <QWidget>

#include <memory>

namespace {

class ParamControlFactoryTest : public EditorFixture
{
protected:
    KsParamControlFactory::Made make(KsParamSpec* param, int previousType = -1)
    {
        return KsParamControlFactory::create(param, previousType, &parent, {});
    }

    QWidget parent;
};

} // namespace

// One control class per kind, with the room the panel leaves around it.
TEST_F(ParamControlFactoryTest, EachKindGetsItsControlAndItsRoom)
{
    auto lines = std::make_unique<KsTextParam>();
    // The line count alone decides the control: a plain KsTextParam gets a line edit, the same
    // type with three lines gets the text control.
    lines->setLineCount(3);
    const struct {
        std::unique_ptr<KsParamSpec> param;
        int previousType;
        const char* className;
        int before;
        int after;
    } cases[] = {
        {std::make_unique<KsBoolParam>(), -1, "KsBoolParamControl", 0, 4},
        {std::make_unique<KsIntParam>(), -1, "KsIntParamControl", 0, 0},
        {std::make_unique<KsIntParam>(), KsParamSpec::EnumParam, "KsIntParamControl", 8, 0},
        {std::make_unique<KsFloatParam>(), KsParamSpec::EnumParam, "KsFloatParamControl", 8, 0},
        {std::make_unique<KsEnumParam>(), -1, "KsEnumParamControl", 2, 6},
        {std::make_unique<KsTextParam>(), -1, "KsLineEditParamControl", 0, 0},
        {std::move(lines), -1, "KsTextParamControl", 0, 0},
        {std::make_unique<KsModeParam>(), -1, "KsModeParamControl", 0, 10},
    };
    // The space depends on the neighbour too: an int or float row asks for 8 in front when an enum
    // comes before it. The int case with -1 asks for 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        const KsParamControlFactory::Made made = make(c.param.get(), c.previousType);
        ASSERT_NE(made.control, nullptr);
        EXPECT_STREQ(made.control->metaObject()->className(), c.className);
        EXPECT_EQ(made.control->parentWidget(), &parent);
        EXPECT_EQ(made.spaceBefore, c.before);
        EXPECT_EQ(made.spaceAfter, c.after);
        EXPECT_FALSE(made.usesTools);
        // Deleted while its parameter is still alive; the table owns the parameters until the test
        // ends.
        delete made.control;
    }
}

// Groups, spacers and unknown kinds are the panel's: the factory refuses
// them with the panel's message.
TEST_F(ParamControlFactoryTest, KindsWithoutAControlAreRefused)
{
    KsSpacerParam spacer;
    KsParamSet set;
    // The casts give both entries one pointer type, which the braced list needs.
    for (KsParamSpec* param : {static_cast<KsParamSpec*>(&spacer), static_cast<KsParamSpec*>(&set)}) {
        try {
            make(param);
            // Reached only if the call returns without throwing.
            ADD_FAILURE() << "no control expected";
        } catch (const KsEx& error) {
            EXPECT_EQ(error.message(), QStringLiteral("KsFilterPanel:  Unknown param type"));
        }
    }
    // The refusal must leave nothing behind: a control created before the throw would still be a
    // child of this widget.
    EXPECT_TRUE(parent.findChildren<QWidget*>().isEmpty());
}
