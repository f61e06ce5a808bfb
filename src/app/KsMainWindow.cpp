#include "app/KsMainWindow.h"

#include "app/KsApplication.h"
#include "widgets/KsStatusDlg.h"

#include <QCloseEvent>
#include <QExposeEvent>
#include <QSettings>
#include <QStackedWidget>
#include <QWindow>

KsMainWindow::KsMainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_pages(new QStackedWidget(this))
    , m_status(new KsStatusDlg(this))
{
    setObjectName(QStringLiteral("KsMainWindow"));
    setWindowTitle(QStringLiteral("Sorvane"));
    setCentralWidget(m_pages);
    resize(1200, 800);
}

KsMainWindow::~KsMainWindow()
{
    if (KsApplication* app = KsApplication::instance())
        app->removeMainWindow(this);
}

QString KsMainWindow::settingsGroup()
{
    return QStringLiteral("main_window/screen0/");
}

void KsMainWindow::saveWindowState()
{
    QSettings settings;
    settings.setValue(settingsGroup() + QStringLiteral("geometry"), saveGeometry());
    settings.setValue(settingsGroup() + QStringLiteral("state"), saveState());
}

void KsMainWindow::restoreWindowState()
{
    QSettings settings;
    const QByteArray geometry = settings.value(settingsGroup() + QStringLiteral("geometry")).toByteArray();
    const QByteArray state = settings.value(settingsGroup() + QStringLiteral("state")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    if (!state.isEmpty())
        restoreState(state);
    if (!isMaximized() && !isFullScreen())
        KsApplication::fitWidgetToScreen(this, nullptr, true);
}

void KsMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_exposed && windowHandle())
        windowHandle()->installEventFilter(this);
}

bool KsMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_exposed && watched == windowHandle() && event->type() == QEvent::Expose
        && windowHandle()->isExposed()) {
        m_exposed = true;
        windowHandle()->removeEventFilter(this);
        emit firstExposed();
    }
    return QMainWindow::eventFilter(watched, event);
}

void KsMainWindow::closeEvent(QCloseEvent* event)
{
    // Closing the window quits the program, when every window agrees.
    KsApplication* app = KsApplication::instance();
    if (app && app->mainWindows().contains(this)) {
        event->ignore();
        app->requestQuit();
        return;
    }
    QMainWindow::closeEvent(event);
}
