/*
 * Displays HTML while limiting where its resources come from. setStyleSheetUrl has to run before
 * setHtmlText, since loadResource is called while the HTML is parsed.
 */
#include "widgets/KsTextBrowser.h"

#include "widgets/KsScrollBar.h"

#include <QFile>
#include <QTextDocument>

KsTextBrowser::KsTextBrowser(QWidget* parent)
    : QTextBrowser(parent)
{
    setVerticalScrollBar(new KsScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new KsScrollBar(Qt::Horizontal, this));
    setOpenExternalLinks(true);
}

KsTextBrowser::~KsTextBrowser() = default;

void KsTextBrowser::setStyleSheetText(const QString& css)
{
    document()->setDefaultStyleSheet(css);
}

void KsTextBrowser::setStyleSheetUrl(const QUrl& url)
{
    m_styleSheetUrl = url;
    document()->setBaseUrl(url);
}

void KsTextBrowser::setHtmlText(const QString& html)
{
    setHtml(html);
}

// Style sheets come from the style sheet folder; other resources from the
// search paths. Nothing is fetched from the network.
QVariant KsTextBrowser::loadResource(int type, const QUrl& name)
{
    QUrl url = name;
    if (url.isRelative() && type == QTextDocument::StyleSheetResource && m_styleSheetUrl.isValid())
        url = m_styleSheetUrl.resolved(name);
    const QString scheme = url.scheme();
    // An empty scheme is a relative name that was not resolved above; it passes, and the base
    // class looks it up in the search paths.
    if (!scheme.isEmpty() && scheme != QLatin1String("file") && scheme != QLatin1String("qrc"))
        return QVariant();
    // The two differ only after the resolving above. "qrc:/css/a.css" is opened as ":/css/a.css";
    // a file that cannot be opened falls through to the base class under its original name.
    if (url != name && type == QTextDocument::StyleSheetResource) {
        QFile file(scheme == QLatin1String("qrc") ? QLatin1Char(':') + url.path() : url.toLocalFile());
        if (file.open(QIODevice::ReadOnly))
            return QString::fromUtf8(file.readAll());
    }
    return QTextBrowser::loadResource(type, name);
}
