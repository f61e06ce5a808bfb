/*
 * Runs the folder tests against process-wide singletons, which therefore have to be brought back
 * to a neutral state around each test. A global test environment makes one QApplication before the
 * first test, and SetUp and TearDown then clear the settings, run pending events and reload the
 * favorites and history managers.
 */
#include "BrowserFoldersFixture.h"

#include "app/KsApplication.h"
#include "browser/KsBrowserFavoritesMgr.h"
#include "browser/KsBrowserHistoryMgr.h"
#include "browser/KsBrowserManager.h"
#include "core/KsPathUtils.h"
#include "support/LibraryDefaults.h"

#include <QApplication>
#include <QDir>
#include <QSettings>

namespace {

class FoldersEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The folder trees are widgets.
        static int argc = 1;
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // rather than locals of this call.
        static char name[] = "test_browser";
        static char* argv[] = {name, nullptr};
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // The platform plugin is chosen during construction, so the variable above has to be set
        // first.
        if (!QCoreApplication::instance())
            new QApplication(argc, argv);
    }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new FoldersEnvironment);

} // namespace

void BrowserFoldersFixture::SetUp()
{
    ASSERT_TRUE(m_temp.isValid());
    // The canonical path has symbolic links resolved, so a linked temporary folder does not give
    // two spellings of one path.
    m_root = ksNativePath(QDir(m_temp.path()).canonicalPath());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_root + "/settings");
    QSettings().clear();
    resetLibraryDefaults();
    KsApplication::setPluginLaunch(false);
    turnEventLoop();
    KsBrowserFavoritesMgr::instance()->reloadForTests();
    KsBrowserHistoryMgr::instance()->reloadForTests();
}

void BrowserFoldersFixture::TearDown()
{
    turnEventLoop();
    KsApplication::setPluginLaunch(false);
    // The manager outlives the test, so it is moved off the temporary tree before that is deleted.
    // The reactions this queues run before the settings are cleared, not in the next test.
    KsBrowserManager::instance()->setCurrentFolder(QDir::rootPath());
    turnEventLoop();
    QSettings().clear();
    KsBrowserFavoritesMgr::instance()->reloadForTests();
    KsBrowserHistoryMgr::instance()->reloadForTests();
}

QString BrowserFoldersFixture::makeFolder(const QString& relative) const
{
    const QString path = m_root + "/" + relative;
    EXPECT_TRUE(QDir().mkpath(path));
    return ksNativePath(path);
}

// Slots may queue further slots, hence several rounds. It does not wait for events that other
// threads have yet to post.
void BrowserFoldersFixture::turnEventLoop()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
