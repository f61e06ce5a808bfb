/*
 * Checks how presets become the list a user picks from. presetNames gathers builtin and custom
 * names into ordered groups divided by dashed separators, and fillPresetCombo turns such a list
 * into combo rows. The fixture's names() wraps the first step, so the ordering tests compare plain
 * string lists; the last test covers the bar while it has no image.
 */
#include "PresetTestSupport.h"

#include "editor/KsGlobalPresetControl.h"
#include "params/KsPresetType.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsPushButton.h"

namespace {

// Must equal the separator entry of presetNames exactly, since the expected lists compare it as an
// ordinary string.
const QString sep(15, QLatin1Char('-'));

class KsGlobalPresetNamesTest : public PresetDialogTest
{
protected:
    QStringList names(bool includeLastSaved)
    {
        QStringList list;
        KsGlobalPresetControl::presetNames(manager.get(), list, includeLastSaved);
        return list;
    }
};

TEST_F(KsGlobalPresetNamesTest, FixedGroupsThenOtherBuiltinsThenCustom)
{
    for (const char* name : {"Neutral", "Portrait", "Portrait vivid", "Scenic mono low", "Soft fade"})
        addBuiltin(QLatin1String(name));
    addCustom(ksLastSavedSettingsName());
    addCustom(QStringLiteral("Other"));

    // "Soft fade" was added as a builtin but is expected to be left out of the list.
    const QStringList expected = {"Last saved settings", sep, "Neutral", sep, "Portrait", "Portrait vivid", sep,
                                  "Scenic mono low", sep, "Other"};
    EXPECT_EQ(names(true), expected);
    // Dropping the last-saved entry keeps the separator after it, so the list now begins with one.
    EXPECT_EQ(names(false), expected.mid(1));
}

TEST_F(KsGlobalPresetNamesTest, EdgesOfTheOrdering)
{
    struct Case
    {
        const char* name;
        QStringList builtin;
        QStringList custom;
        bool includeLastSaved;
        QStringList expected;
    };
    // Builtins are matched to their groups by exact case, yet duplicates are found regardless of
    // case: "portrait" falls among the others, while "PORTRAIT" after "Portrait" disappears. The
    // last case also expects "Vintage low" to be absent.
    const Case cases[] = {
        {"no builtin: custom names follow the last-saved ones without separator",
         {},
         {"Last saved with crop", "Alpha", "Last saved settings"},
         true,
         {"Last saved settings", "Last saved with crop", "Alpha"}},
        {"without last-saved entries the list starts with a separator",
         {"Scenic vivid"},
         {"Last saved settings"},
         false,
         {sep, "Scenic vivid"}},
        {"a group name in other case is an other builtin",
         {"portrait", "Neutral"},
         {},
         false,
         {sep, "Neutral", sep, "portrait"}},
        {"the same name in the other case is listed once",
         {"Portrait", "PORTRAIT", "Vintage low", "Warm"},
         {},
         false,
         {sep, "Portrait", sep, "Warm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so the previous case's presets go first: builtins by
        // emptying their directory, custom ones through the database.
        QDir(builtinDir()).removeRecursively();
        QDir().mkpath(builtinDir());
        for (const QString& name : manager->userPresetNames())
            KsPresetDatabase::instance().remove(kind.kind(), name);
        for (const QString& name : c.builtin)
            addBuiltin(name);
        for (const QString& name : c.custom)
            addCustom(name);
        KsPresetDatabase::instance().reload();
        EXPECT_EQ(names(c.includeLastSaved), c.expected);
    }
}

TEST_F(KsGlobalPresetNamesTest, ComboShowsSeparatorsAndDashedNamesAsDisabledRows)
{
    addBuiltin(QStringLiteral("Neutral"));
    addCustom(QStringLiteral("--- odd"));
    addCustom(QStringLiteral("Mine"));
    KsComboBox combo;
    combo.addItem(QStringLiteral("stale"));
    KsGlobalPresetControl::fillPresetCombo(&combo, manager.get(), false);
    // The stale row is replaced, not kept, or there would be six. The rows are separator, Neutral,
    // separator, "--- odd" and Mine; the dashed custom name is shown as a separator and cannot be
    // chosen.
    ASSERT_EQ(combo.count(), 5);
    const QList<bool> enabled = {combo.isItemEnabled(0), combo.isItemEnabled(1), combo.isItemEnabled(2),
                                 combo.isItemEnabled(3), combo.isItemEnabled(4)};
    EXPECT_EQ(enabled, (QList<bool>{false, true, false, false, true}));
    EXPECT_EQ(combo.itemText(1), QStringLiteral("Neutral"));
    EXPECT_EQ(combo.itemText(3), KsComboBox::separatorText());
    EXPECT_EQ(combo.itemText(4), QStringLiteral("Mine"));
}

TEST_F(KsGlobalPresetNamesTest, BarWithoutImageShowsNoDialog)
{
    int shown = 0;
    // Counts each modal dialog that asks for an answer, so zero after the click shows that none
    // opened.
    KsDialog::setModalAnswer([&](QDialog*) { return ++shown; });
    KsGlobalPresetControl bar;
    EXPECT_EQ(bar.button()->text(), QStringLiteral("Preset..."));
    EXPECT_EQ(bar.button()->toolTip(), QStringLiteral("Apply and manage presets"));
    bar.setImage(KsImageRef());
    EXPECT_EQ(bar.presetManager(), nullptr);
    QTest::mouseClick(bar.button(), Qt::LeftButton);
    EXPECT_EQ(shown, 0);
}

} // namespace
