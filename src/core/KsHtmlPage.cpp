#include "core/KsHtmlPage.h"

QString ksHtmlPage(const QString& body, const QString& stylesheet)
{
    const QString link = stylesheet.isEmpty()
        ? QString()
        : QStringLiteral("<link href=\"%1\" rel=\"stylesheet\" type=\"text/css\">").arg(stylesheet);
    const QString head = QStringLiteral("<head><title>Untitled Document</title>%1</head>").arg(link);
    return QStringLiteral("%1 <body>%2</body>").arg(head, body);
}

QString ksHtmlEscape(const QString& text)
{
    return text.toHtmlEscaped();
}
