#pragma once

#include "widgets/KsHelpView.h"

#include <QWebView>

// The help window's web view, built into a module of its own. It fetches
// only what the window's hooks allow and hands every clicked link to them.
class KsHelpWebView : public QWebView, public KsHelpView
{
public:
    explicit KsHelpWebView(const Hooks& hooks);

    QWidget* widget() override { return this; }
    QWebView* webView() override { return this; }
    void load(const QUrl& url) override { QWebView::load(url); }
    QUrl url() const override { return QWebView::url(); }
};

// The module's entry point (a KsHelpViewFactory).
extern "C" __attribute__((visibility("default"))) KsHelpView* ksCreateHelpWebView(const KsHelpView::Hooks& hooks);
