#include "widgets/KsHelpBrowser.h"

#include "core/KsCleanupRegistry.h"
#include "core/KsDisplayScaling.h"
#include "widgets/KsDialog.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsShellHook.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebPage>
#include <QWebView>

namespace {

// Fetches only what the help window may show: anything else gets an
// empty, failed reply.
class HelpNetworkAccess : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        if (op == GetOperation && KsHelpBrowser::isAllowed(request.url(), ksShellDocSearchPaths()))
            return QNetworkAccessManager::createRequest(op, request, data);
        return QNetworkAccessManager::createRequest(GetOperation, QNetworkRequest(QUrl(QStringLiteral("file:///dev/null/refused"))), nullptr);
    }
};

} // namespace

KsHelpBrowser::KsHelpBrowser(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_view(new QWebView)
{
    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(":  ") + tr("Help"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->page()->setNetworkAccessManager(new HelpNetworkAccess(m_view));
    m_view->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    connect(m_view, &QWebView::linkClicked, this, &KsHelpBrowser::openLink);
    resize(ksScaledSize(QSize(900, 700)));
}

KsHelpBrowser::~KsHelpBrowser() = default;

KsHelpBrowser* KsHelpBrowser::instance()
{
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
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (path.isEmpty())
        return false;
    for (const QString& folder : folders) {
        const QString root = QFileInfo(folder).canonicalFilePath();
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
    browser->show();
    browser->raise();
    return true;
}

void KsHelpBrowser::openLink(const QUrl& url)
{
    if (isAllowed(url, ksShellDocSearchPaths()))
        m_view->load(url);
    else
        QDesktopServices::openUrl(url);
}
