/*
 * Runs a main window: a tool bar above a stack of module pages, of which one is active. addModule
 * and selectModule keep m_active, the shown page and the tool bar's mark in step. Closing is a
 * question put to the modules through queryClose, with the decision left to KsApplication. Window
 * placement is saved to and restored from the settings store, and the first real appearance on
 * screen is announced by a signal.
 */
#include "app/KsMainWindow.h"

#include "app/KsAppModule.h"
#include "app/KsApplication.h"
#include "app/KsToolBar.h"
#include "widgets/KsStatusDlg.h"

#include <QCloseEvent>
#include <QDataStream>
#include <QExposeEvent>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

namespace {

KsMainWindow::WindowSeam& windowSeam()
{
    static KsMainWindow::WindowSeam seam;
    return seam;
}

// The frame's position that a geometry made by saveGeometry holds, when it
// is one of a window in its normal state. QWidget::restoreGeometry keeps
// room for a title bar above a window it places near the top of the
// screen, which moves one that had no frame (or a frame outside the
// screen) lower at every start; the saved position is taken as it stands.
bool savedNormalFramePosition(const QByteArray& geometry, QPoint& position)
{
    // The reads follow the order in which QWidget::saveGeometry writes its fields, and the stream
    // version has to match too. Data that fails the checks below gives no position, and Qt's own
    // placement stands.
    QDataStream stream(geometry);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    QRect normal;
    qint32 screen = 0;
    quint8 maximized = 0;
    quint8 fullScreen = 0;
    stream >> magic >> major >> minor >> frame >> normal >> screen >> maximized >> fullScreen;
    if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB || major != 3 || maximized || fullScreen
        || !frame.isValid())
        return false;
    position = frame.topLeft();
    return true;
}

} // namespace

KsMainWindow::KsMainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_toolBar(new KsToolBar)
    , m_pages(new QStackedWidget)
    , m_status(new KsStatusDlg(this))
{
    setObjectName(QStringLiteral("KsMainWindow"));
    setWindowTitle(QStringLiteral("Sorvane"));
    auto* centre = new QWidget;
    auto* column = new QVBoxLayout(centre);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_toolBar);
    column->addWidget(m_pages, 1);
    setCentralWidget(centre);
    connect(m_toolBar, &KsToolBar::moduleRequested, this, &KsMainWindow::selectModule);
    resize(1200, 800);
}

KsMainWindow::~KsMainWindow()
{
    // The application keeps plain pointers to its windows, so this one has to leave the list
    // before it is gone.
    if (KsApplication* app = KsApplication::instance())
        app->removeMainWindow(this);
}

void KsMainWindow::addModule(KsAppModule* module)
{
    if (!module || m_modules.contains(module))
        return;
    m_modules.append(module);
    module->attachToWindow(this);
    m_pages->addWidget(module);
    m_toolBar->addModule(module);
    // The first module added becomes the shown page but is not activated here; selectModule does
    // that when it is called with this module.
    if (!m_active) {
        m_active = module;
        m_pages->setCurrentWidget(module);
        m_toolBar->setActiveModule(module);
    }
}

KsAppModule* KsMainWindow::findModule(const QString& id) const
{
    for (KsAppModule* module : m_modules) {
        if (module->id() == id)
            return module;
    }
    return nullptr;
}

bool KsMainWindow::selectModule(KsAppModule* module)
{
    if (!module || !m_modules.contains(module))
        return false;
    if (module == m_active) {
        m_toolBar->setActiveModule(module);
        if (!module->isActive())
            module->activate();
        return true;
    }
    // Asked before anything changes. On refusal the tool bar, where another module may already
    // have been picked, is set back to the module that stays.
    if (m_active && !m_active->canLeave()) {
        m_toolBar->setActiveModule(m_active);
        return false;
    }
    if (m_active)
        m_active->deactivate();
    m_active = module;
    m_pages->setCurrentWidget(module);
    m_toolBar->setActiveModule(module);
    module->activate();
    return true;
}

bool KsMainWindow::queryClose()
{
    for (KsAppModule* module : m_modules) {
        if (!module->canClose())
            return false;
    }
    return true;
}

void KsMainWindow::tick()
{
    if (m_active)
        m_active->tick();
    m_toolBar->updateClock();
}

void KsMainWindow::setNormalWindowMode()
{
    if (isFullScreen() || isMaximized() || isMinimized())
        showNormal();
    KsApplication::fitWidgetToScreen(this, nullptr, true);
}

void KsMainWindow::setWindowSeam(WindowSeam seam)
{
    windowSeam() = std::move(seam);
}

void KsMainWindow::request(WindowRequest what)
{
    // An installed seam takes the place of the real window calls, which then do not run at all.
    if (const WindowSeam& seam = windowSeam()) {
        seam(this, what);
        return;
    }
    switch (what) {
    case Raise:
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
        break;
    case Lower:
        lower();
        break;
    case Minimize:
        showMinimized();
        break;
    }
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
    QPoint position;
    if (!geometry.isEmpty() && restoreGeometry(geometry) && savedNormalFramePosition(geometry, position))
        move(position);
    if (!state.isEmpty())
        restoreState(state);
    // Comes after the move, since the saved position may lie outside the screen now in use; a
    // maximised or full-screen window is left as it is.
    if (!isMaximized() && !isFullScreen())
        KsApplication::fitWidgetToScreen(this, nullptr, true);
}

void KsMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The native window may not exist before the first show. Showing again before the first expose
    // does not double the filter, as Qt keeps a filter object installed only once.
    if (!m_exposed && windowHandle())
        windowHandle()->installEventFilter(this);
}

bool KsMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_exposed && watched == windowHandle() && event->type() == QEvent::Expose
        && windowHandle()->isExposed()) {
        // Set before the signal goes out, so a slot that shows the window again cannot bring about
        // a second firstExposed.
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
        // Ignoring the event keeps the window open while requestQuit asks; a window that is not in
        // the application's list closes the usual way.
        event->ignore();
        app->requestQuit();
        return;
    }
    QMainWindow::closeEvent(event);
}
