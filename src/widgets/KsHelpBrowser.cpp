/*
 * Runs one shared window that finds, checks and shows help pages. showPage() turns a relative page
 * name into a file with findPage(), loads it into the view and brings the window to the front. The
 * view, made by makeView(), calls back through two hooks: one asks isAllowed() about an address,
 * the other passes clicked links to openLink(). The documentation folders are asked for anew on
 * each lookup or check, so no list of them is kept here.
 */
#include "widgets/KsHelpBrowser.h"

#include "core/KsCleanupRegistry.h"
#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "widgets/KsDialog.h"
#include "widgets/KsHelpTextView.h"
#include "widgets/KsHelpViewModule.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsShellHook.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

KsHelpBrowser::KsHelpBrowser(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_view(makeView())
{
    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(":  ") + tr("Help"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes this window the parent of the view's widget, and deleting that widget
    // deletes the view. That is why m_view is not deleted in the destructor.
    layout->addWidget(m_view->widget());
    resize(ksScaledSize(QSize(900, 700)));
    // Escape and the platform's close keys close the window, wherever the
    // focus is inside it.
    auto* closing = new QAction(this);
    closing->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)});
    closing->setShortcutContext(Qt::WindowShortcut);
    connect(closing, &QAction::triggered, this, &QWidget::close);
    addAction(closing);
}

KsHelpBrowser::~KsHelpBrowser() = default;

// The web view of the module, or the text view when it cannot be loaded.
KsHelpView* KsHelpBrowser::makeView()
{
    KsHelpView::Hooks hooks;
    hooks.isAllowed = [](const QUrl& url) { return isAllowed(url, ksShellDocSearchPaths()); };
    hooks.linkClicked = [this](const QUrl& url) { openLink(url); };
    try {
        return KsHelpViewModule::create(hooks);
    } catch (const KsEx& ex) {
        KsMessageLog::warning(QStringLiteral("Help pages are shown as text: %1").arg(ex.message()));
        return new KsHelpTextView(hooks);
    }
}

QWebView* KsHelpBrowser::view() const
{
    return m_view->webView();
}

KsHelpBrowser* KsHelpBrowser::instance()
{
    // The pointer turns null when the window is deleted, and the next call then builds a new one.
    static QPointer<KsHelpBrowser> browser;
    if (!browser) {
        browser = new KsHelpBrowser;
        KsCleanupRegistry::addObject(browser);
    }
    return browser;
}

void KsHelpBrowser::install()
{
    KsDialog::setHelpViewer([](const QString& page) { showPage(page); });
}

QString KsHelpBrowser::findPage(const QString& page, const QStringList& folders)
{
    // Cleaning first moves every step that climbs out of the folder to the front, where the test
    // below sees it: "guide/../../x.html" becomes "../x.html" and is refused, while
    // "guide/../x.html" becomes "x.html" and is looked up.
    const QString relative = QDir::cleanPath(page);
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative.startsWith(QLatin1String("..")))
        return QString();
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(relative);
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

bool KsHelpBrowser::isAllowed(const QUrl& url, const QStringList& folders)
{
    if (url.scheme() == QLatin1String("qrc"))
        return true;
    if (!url.isLocalFile())
        return false;
    // The canonical path has symbolic links and dots resolved, so a link inside a folder is judged
    // by the file it points to. It is empty for a file that does not exist, which is refused.
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (path.isEmpty())
        return false;
    for (const QString& folder : folders) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        // The added slash keeps a sibling with a longer name out: with the root "/doc",
        // "/doc/a.html" matches and "/docs/a.html" does not.
        if (!root.isEmpty() && path.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
}

bool KsHelpBrowser::showPage(const QString& page)
{
    const QString path = findPage(page, ksShellDocSearchPaths());
    if (path.isEmpty()) {
        KsMessageBox::showError(nullptr, tr("Unable to locate help page '%1'").arg(page.toHtmlEscaped()),
                                KsMessageBox::tr("Error"));
        return false;
    }
    KsHelpBrowser* browser = instance();
    browser->m_view->load(QUrl::fromLocalFile(path));
    // A window already shown stays where the reader put it.
    if (!browser->isVisible())
        browser->placeOver(ksShellMainWindow());
    browser->show();
    browser->raise();
    browser->activateWindow();
    return true;
}

void KsHelpBrowser::placeOver(QWidget* anchor)
{
    if (anchor)
        anchor = anchor->window();
    // A hidden window gives no useful position, so the primary screen is used instead.
    if (anchor && !anchor->isVisible())
        anchor = nullptr;
    QScreen* screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame of a window shown before; until the first show only the
    // client area is known, and the anchor's frame stands in for it.
    QSize border = frameGeometry().size() - size();
    if (border.isNull() && anchor)
        border = anchor->frameGeometry().size() - anchor->size();
    // The limit applies to the window with its frame. A 900x700 client area with a 10x40 border
    // wants 910x740; on an available area of 800x600 the frame becomes 800x600 and the client area
    // 790x560.
    QRect frame(QPoint(), (size() + border).boundedTo(available.size()));
    frame.moveCenter(anchor ? anchor->frameGeometry().center() : available.center());
    // std::clamp needs a lower bound that is not above the upper one, which the size limit above
    // ensures. For an available width of 1920 from 0 and a frame 910 wide, the left side may lie
    // from 0 to 1919 + 1 - 910 = 1010.
    frame.moveLeft(std::clamp(frame.left(), available.left(), available.right() + 1 - frame.width()));
    frame.moveTop(std::clamp(frame.top(), available.top(), available.bottom() + 1 - frame.height()));
    // resize() takes the size without the frame, whereas move() places the frame's corner, so the
    // border is taken off here only.
    resize(frame.size() - border);
    move(frame.topLeft());
}

void KsHelpBrowser::openLink(const QUrl& url)
{
    if (isAllowed(url, ksShellDocSearchPaths()))
        m_view->load(url);
    else
        QDesktopServices::openUrl(url);
}
