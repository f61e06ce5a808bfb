#include "widgets/webview/KsHelpWebView.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QWebPage>

namespace {

// Fetches only what the help window may show: anything else gets an
// empty, failed reply.
class HelpNetworkAccess : public QNetworkAccessManager
{
public:
    HelpNetworkAccess(std::function<bool(const QUrl&)> isAllowed, QObject* parent)
        : QNetworkAccessManager(parent)
        , m_isAllowed(std::move(isAllowed))
    {
    }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        if (op == GetOperation && m_isAllowed && m_isAllowed(request.url()))
            return QNetworkAccessManager::createRequest(op, request, data);
        return QNetworkAccessManager::createRequest(GetOperation, QNetworkRequest(QUrl(QStringLiteral("file:///dev/null/refused"))), nullptr);
    }

private:
    std::function<bool(const QUrl&)> m_isAllowed;
};

} // namespace

KsHelpWebView::KsHelpWebView(const Hooks& hooks)
{
    page()->setNetworkAccessManager(new HelpNetworkAccess(hooks.isAllowed, this));
    page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    const std::function<void(const QUrl&)> clicked = hooks.linkClicked;
    connect(this, &QWebView::linkClicked, this, [clicked](const QUrl& url) {
        if (clicked)
            clicked(url);
    });
}

KsHelpView* ksCreateHelpWebView(const KsHelpView::Hooks& hooks)
{
    return new KsHelpWebView(hooks);
}
