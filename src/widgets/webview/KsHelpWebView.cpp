#include "widgets/webview/KsHelpWebView.h"

#include <QColor>
#include <QEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QWebPage>
#include <QWebSettings>

#include <algorithm>
#include <cmath>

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

// The relative luminance of a colour and the contrast ratio of two, as
// the accessibility guidelines define them.
double luminance(const QColor& colour)
{
    auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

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

void KsHelpWebView::load(const QUrl& url)
{
    followPalette();
    QWebView::load(url);
}

QByteArray KsHelpWebView::paletteStyleSheet(const QPalette& palette, const QFont& font)
{
    QColor page = palette.color(QPalette::Base);
    QColor text = palette.color(QPalette::Text);
    // A palette whose text does not stand out from its page gives the
    // plain light page.
    if (contrast(text, page) < 4.5) {
        page = Qt::white;
        text = Qt::black;
    }
    // A link colour made for light pages would be lost on a dark one:
    // links then take the text colour (they stay underlined).
    QColor link = palette.color(QPalette::Link);
    if (contrast(link, page) < 4.5)
        link = text;
    const QString css = QStringLiteral("html, body { background-color: %1; color: %2; font-family: '%3', sans-serif; }\n"
                                       "a { color: %4; }\n")
                            .arg(page.name(), text.name(), font.family(), link.name());
    return css.toUtf8();
}

// The page's colours follow the view's palette, which the application's
// style sheet sets when the view is polished.
void KsHelpWebView::followPalette()
{
    ensurePolished();
    const QByteArray css = paletteStyleSheet(palette(), font());
    settings()->setUserStyleSheetUrl(
        QUrl(QStringLiteral("data:text/css;charset=utf-8;base64,") + QString::fromLatin1(css.toBase64())));
}

void KsHelpWebView::changeEvent(QEvent* event)
{
    QWebView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::StyleChange)
        followPalette();
}

KsHelpView* ksCreateHelpWebView(const KsHelpView::Hooks& hooks)
{
    return new KsHelpWebView(hooks);
}
