/*
 * Checks how display profile paths travel between the settings store and KsColorManager, in both
 * directions. Each test works inside a DisplayPreferencesIn scope, because the settings path and
 * the manager's screen paths are shared by the whole process. The position in the path list is the
 * screen number, so gaps between the stored keys matter.
 */
#include "AppTestApp.h"
#include "app/KsDisplayProfilePreferences.h"
#include "color/KsColorManager.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A settings store of the test's own, and no display profile paths, for the
// test's scope.
class DisplayPreferencesIn
{
public:
    DisplayPreferencesIn()
    {
        appTestApp();
        // Stores opened with the default constructor from here on live in the temporary folder; an
        // already open QSettings would keep its old path.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings().clear();
        KsColorManager::setScreenProfilePaths(QStringList());
    }
    // The store is cleared while the path still points at the temporary folder; after setPath the
    // same call would empty the common test settings. The folder itself is a member and so
    // outlives this body.
    ~DisplayPreferencesIn()
    {
        KsColorManager::setScreenProfilePaths(QStringList());
        QSettings().clear();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QFile::decodeName(qgetenv("XDG_CONFIG_HOME")));
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

TEST(KsDisplayProfilePreferences, SavedPathIsStoredUnderTheScreenNumber)
{
    DisplayPreferencesIn scope;
    ksSaveDisplayProfilePath(0, QStringLiteral("/profiles/zero.icc"));
    EXPECT_EQ(QSettings().value(QStringLiteral("color_mgr/display_profile/0")).toString(),
              QStringLiteral("/profiles/zero.icc"));
    // Made after the save and without a load call, so the save itself must have handed the path to
    // the colour manager.
    KsColorManager manager;
    EXPECT_EQ(manager.screenProfilePaths(), QStringList{QStringLiteral("/profiles/zero.icc")});
}

// Screens without an entry must not shift the others; keys that are no
// screen number, or too large a one, and empty paths are passed over.
TEST(KsDisplayProfilePreferences, StoredPathsAreKeyedByScreenNumber)
{
    DisplayPreferencesIn scope;
    {
        QSettings store;
        store.setValue(QStringLiteral("color_mgr/display_profile/1"), QStringLiteral("one.icc"));
        // As text, 10 sorts before 2; the store may list its keys that way, but the path must
        // still land at index 10.
        store.setValue(QStringLiteral("color_mgr/display_profile/10"), QStringLiteral("ten.icc"));
        store.setValue(QStringLiteral("color_mgr/display_profile/2"), QStringLiteral("two.icc"));
        store.setValue(QStringLiteral("color_mgr/display_profile/3"), QString());
        // An empty path must not lengthen the list: were 12 counted, the size would be 13 and not
        // 11.
        store.setValue(QStringLiteral("color_mgr/display_profile/12"), QString());
        store.setValue(QStringLiteral("color_mgr/display_profile/primary"), QStringLiteral("one.icc"));
        store.setValue(QStringLiteral("color_mgr/display_profile/100000000"), QStringLiteral("one.icc"));
        store.setValue(QStringLiteral("color_mgr/display_profile/-1"), QStringLiteral("one.icc"));
    }
    ksLoadDisplayProfilePaths();
    KsColorManager manager;
    const QStringList paths = manager.screenProfilePaths();
    // The highest number with a usable path is 10, so the list runs from 0 to 10.
    ASSERT_EQ(paths.size(), 11);
    EXPECT_EQ(paths.at(0), QString());
    EXPECT_EQ(paths.at(1), QStringLiteral("one.icc"));
    EXPECT_EQ(paths.at(2), QStringLiteral("two.icc"));
    EXPECT_EQ(paths.at(3), QString());
    EXPECT_EQ(paths.at(10), QStringLiteral("ten.icc"));

    // A reload replaces what an earlier one handed over.
    QSettings().remove(QStringLiteral("color_mgr/display_profile/10"));
    ksLoadDisplayProfilePaths();
    // With 10 gone the highest usable number is 2, giving the indexes 0, 1 and 2; the empty path
    // under 3 adds nothing.
    EXPECT_EQ(manager.screenProfilePaths().size(), 3);
}
