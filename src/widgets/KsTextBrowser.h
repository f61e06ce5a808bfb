#pragma once

#include <QTextBrowser>

// The program's rich-text view: HTML with a style sheet given as text, and
// the reference from which its ".css" resources are loaded. It loads only
// local and built-in resources; links to anything else open in the
// desktop's browser.
class KsTextBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    explicit KsTextBrowser(QWidget* parent = nullptr);
    ~KsTextBrowser() override;

    // The CSS of the shown documents.
    void setStyleSheetText(const QString& css);
    // The folder (as a URL ending in "/") of the ".css" files the HTML names.
    void setStyleSheetUrl(const QUrl& url);
    void setHtmlText(const QString& html);

    QVariant loadResource(int type, const QUrl& name) override;

private:
    QUrl m_styleSheetUrl;
};
