#pragma once

#include "widgets/KsHelpView.h"

#include <QTextBrowser>

// Shows help pages as rich text when the web-view module cannot be
// loaded. Like the web view it loads only what the hooks allow and hands
// every clicked link to them.
class KsHelpTextView : public QTextBrowser, public KsHelpView
{
public:
    explicit KsHelpTextView(const Hooks& hooks);

    QWidget* widget() override { return this; }
    QWebView* webView() override { return nullptr; }
    void load(const QUrl& url) override;
    QUrl url() const override { return source(); }

    QVariant loadResource(int type, const QUrl& name) override;

private:
    Hooks m_hooks;
};
