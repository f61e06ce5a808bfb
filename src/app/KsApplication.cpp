#include "app/KsApplication.h"

#include "core/KsDisplayScaling.h"

#include <QGuiApplication>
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

} // namespace

KsApplication::KsApplication()
{
    g_application = this;
    ksSetMainWindowScreenHook(&mainWindowScreen);
}

KsApplication::~KsApplication()
{
    if (g_application == this) {
        ksSetMainWindowScreenHook(nullptr);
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
