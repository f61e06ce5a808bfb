/*
 * Builds the surroundings of a thumbnail grid, sizes its canvas exactly, and feeds it pointer
 * moves and menu answers. Each test gets its own application object, and a work pool only after
 * startPool(). Most helpers end by running the event loop or depend on it, since the grid finishes
 * part of its work in queued calls. Colours are read from the grid's back buffer, not from the
 * screen.
 */
#include "ThumbGridSupport.h"

#include "app/KsAppInstaller.h"
#include "app/KsApplication.h"
#include "browser/KsBrowserWorkPool.h"
#include "widgets/KsStyleManager.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

void ThumbGridFixture::SetUp()
{
    BrowserWorkFixture::SetUp();
    // The shell's installer, as the program runs it.
    static const bool installed = [] {
        // Runs once per process, while the application object below is new for each test.
        ksInstallApplication();
        return true;
    }();
    (void)installed;
    m_app = std::make_unique<KsApplication>();
}

void ThumbGridFixture::TearDown()
{
    // Queued calls run while the application and the pool still exist.
    settle();
    if (m_pool) {
        m_pool->shutdown();
        // The application holds a bare pointer to the pool, so it is cleared before the pool is
        // destroyed.
        m_app->setBrowserWorkPool(nullptr);
        m_pool.reset();
    }
    m_app.reset();
    BrowserWorkFixture::TearDown();
}

void ThumbGridFixture::startPool()
{
    m_pool = std::make_unique<KsBrowserWorkPool>();
    m_pool->start(1, false);
    m_app->setBrowserWorkPool(m_pool.get());
}

std::unique_ptr<TestGrid> ThumbGridFixture::makeGrid(int mode, int canvasWidth, int canvasHeight)
{
    auto grid = std::make_unique<TestGrid>(mode);
    grid->show();
    setCanvasSize(*grid, canvasWidth, canvasHeight);
    settle();
    return grid;
}

void ThumbGridFixture::setCanvasSize(KsThumbLayoutBase& grid, int width, int height)
{
    for (int round = 0; round < 3; ++round) {
        const QSize canvas = grid.canvas()->size();
        if (canvas == QSize(width, height))
            break;
        // Grows the window by what the canvas lacks: a 420 wide window with a 400 wide canvas
        // becomes 520 for a wanted 500. The canvas is measured again because a resize can change
        // the space around it; after three rounds the size is left as it is.
        grid.resize(grid.width() + width - canvas.width(), grid.height() + height - canvas.height());
        QCoreApplication::processEvents();
    }
    settle();
}

void ThumbGridFixture::settle()
{
    // An event handled in one round may post another for the next. This does not wait for threads
    // or timers; waitFor() does.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

bool ThumbGridFixture::waitFor(const std::function<bool()>& condition, int ms)
{
    return QTest::qWaitFor(condition, ms);
}

QList<KsImageProxy> ThumbGridFixture::proxies(int count, const QString& prefix) const
{
    QList<KsImageProxy> list;
    for (int i = 0; i < count; ++i)
        list << KsImageProxy::forPath(imagePath(QString("%1%2.JPG").arg(prefix).arg(i)), 0);
    return list;
}

QColor ThumbGridFixture::pixel(const KsThumbLayoutBase& grid, int x, int y)
{
    return QColor(grid.backBuffer().pixel(x, y));
}

bool ThumbGridFixture::allOf(const KsThumbLayoutBase& grid, const QRect& rect, const QColor& color)
{
    const QImage& buffer = grid.backBuffer();
    // The right and bottom edges of a QRect are inclusive: top 10 and height 5 cover rows 10 to
    // 14. An empty rectangle gives true.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (QColor(buffer.pixel(x, y)) != color)
                return false;
        }
    }
    return true;
}

QColor ThumbGridFixture::viewportColor()
{
    return KsStyleManager::instance()->browserViewportBackgroundColor();
}

QPoint ThumbGridFixture::cellPoint(const KsThumbLayoutBase& grid, int index, const QPoint& inCell)
{
    return grid.itemRect(index).topLeft() + inCell;
}

void ThumbGridFixture::moveTo(KsThumbLayoutBase& grid, const QPoint& canvasPoint, Qt::MouseButtons buttons)
{
    QWidget* canvas = grid.canvas();
    QMouseEvent event(QEvent::MouseMove, canvasPoint, canvas->mapToGlobal(canvasPoint), Qt::NoButton, buttons,
                      Qt::NoModifier);
    // Delivered directly, so the handlers have run on return and the real cursor stays put.
    QCoreApplication::sendEvent(canvas, &event);
}

// Polls for the popup: the menu opens inside the call that the test makes
// after arming the answer.
void ThumbGridFixture::answerNextMenu(std::function<void(QMenu*)> answer)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    // Shared, because the count must outlive this function.
    auto polls = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer, polls]() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // At 10 ms a poll, the 500th without a popup, after about five seconds, gives up and the
        // answer is never called.
        if (!menu && ++*polls < 500)
            return;
        // Stopped before answering, as the answer may run the event loop and would otherwise be
        // called again.
        timer->stop();
        timer->deleteLater();
        if (!menu)
            return;
        answer(menu);
    });
    timer->start();
}

void ThumbGridFixture::choose(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    }
    // Without a match the menu is closed and nothing is reported, so the test must check the
    // effect itself.
    menu->close();
}
