/*
 * Checks that the stages' record of defaults is filled from the settings store and that edits to
 * it are written back. The test puts a few keys in the store, loads the record, then changes two
 * fields through the update function and looks for them in the store. A scope object gives it a
 * store in a temporary folder and restores the process-wide state afterwards.
 */
#include "AppTestApp.h"
#include "app/KsStagePreferences.h"
#include "processing/stages/KsStageDefaults.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A settings store of the test's own, and the stages' record as a program
// without preferences has it, for the test's scope.
class PreferencesIn
{
public:
    PreferencesIn()
    {
        appTestApp();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    }
    ~PreferencesIn()
    {
        // The observer goes first, so that resetting the record below is not passed on to it.
        ksSetStageDefaultsObserver(nullptr);
        ksSetStageDefaults(KsStageDefaults());
        // Must come before the path is set back: a QSettings made after that would open and empty
        // the store under XDG_CONFIG_HOME.
        QSettings().clear();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QFile::decodeName(qgetenv("XDG_CONFIG_HOME")));
    }

private:
    // Members are destroyed after the destructor's body, so the folder still exists while the
    // store is cleared.
    QTemporaryDir m_dir;
};

} // namespace

TEST(KsStagePreferences, TheRecordFollowsTheStoreAndEditingStateGoesBack)
{
    PreferencesIn scope;
    {
        QSettings store;
        store.setValue(QStringLiteral("preset_defaults/noise_engine"), QStringLiteral("3"));
        store.setValue(QStringLiteral("preset_defaults/color_recovery"), 60);
        store.setValue(QStringLiteral("editor/crop_mode"), 2);
        store.setValue(QStringLiteral("tone_raster/show_clipping"), true);
    }
    ksLoadStageDefaults();
    KsStageDefaults d = ksStageDefaults();
    EXPECT_EQ(d.noiseEngine, QStringLiteral("3"));
    EXPECT_EQ(d.colorRecovery, 60);
    EXPECT_EQ(d.cropMode, 2);
    EXPECT_TRUE(d.showClipping);
    EXPECT_EQ(d.exposureMode, KsStageDefaults().exposureMode) << "absent keys keep the built-in values";
    EXPECT_TRUE(d.showGrid);

    // What an edit changes is stored; what it leaves is not written.
    ksUpdateStageDefaults([](KsStageDefaults& s) {
        s.showGrid = false;
        s.cropModeWidth = 16;
    });
    QSettings store;
    // Read with true as the fallback, so a key that was never written fails the check.
    EXPECT_FALSE(store.value(QStringLiteral("editor/show_grid"), true).toBool());
    EXPECT_EQ(store.value(QStringLiteral("editor/crop_mode_width")).toInt(), 16);
    EXPECT_FALSE(store.contains(QStringLiteral("editor/show_vig_guides")));
    EXPECT_FALSE(ksStageDefaults().showGrid);
}
