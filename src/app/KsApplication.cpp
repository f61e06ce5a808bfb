#include "app/KsApplication.h"

#include "core/KsDisplayScaling.h"
#include "widgets/KsShellHook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QWidget>

namespace {

KsApplication* g_application = nullptr;

// Tells display scaling about the first main window and its screen.
bool mainWindowScreen(KsMainWindowScreen& found)
{
    KsApplication* app = KsApplication::instance();
    QWidget* window = app ? app->mainWindow(-1) : nullptr;
    if (!window)
        return false;
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    found.window = window;
    found.screenGeometry = screen ? screen->geometry() : QRect();
    return true;
}

QWidget* firstMainWindow()
{
    KsApplication* app = KsApplication::instance();
    return app ? app->mainWindow(-1) : nullptr;
}

} // namespace

KsApplication::KsApplication()
{
    g_application = this;
    ksSetMainWindowScreenHook(&mainWindowScreen);
    ksSetShellHook({&firstMainWindow, &KsApplication::docSearchPaths});
}

KsApplication::~KsApplication()
{
    if (g_application == this) {
        ksSetMainWindowScreenHook(nullptr);
        ksSetShellHook({});
        g_application = nullptr;
    }
}

KsApplication* KsApplication::instance()
{
    return g_application;
}

QWidget* KsApplication::mainWindow(int slot) const
{
    if (m_mainWindows.isEmpty())
        return nullptr;
    if (slot < 0 || slot >= m_mainWindows.size())
        return m_mainWindows.first();
    return m_mainWindows.at(slot);
}

void KsApplication::addMainWindow(QWidget* window)
{
    if (window && !m_mainWindows.contains(window))
        m_mainWindows.append(window);
}

void KsApplication::removeMainWindow(QWidget* window)
{
    m_mainWindows.removeAll(window);
}

QStringList KsApplication::docSearchPaths()
{
    const QString language = QLocale().name().section(QLatin1Char('_'), 0, 0);
    QStringList found;
    QDir dir(QCoreApplication::applicationDirPath());
    for (int level = 0; level <= 4; ++level) {
        for (const QString& sub : {QStringLiteral("doc/") + language, QStringLiteral("doc")}) {
            const QString path = QDir::cleanPath(dir.filePath(sub));
            if (QFileInfo(path).isDir() && !found.contains(path))
                found << path;
        }
        if (!dir.cdUp())
            break;
    }
    return found;
}
