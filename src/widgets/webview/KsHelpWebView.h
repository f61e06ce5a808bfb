#pragma once

#include "widgets/KsHelpView.h"

#include <QWebView>

// The help window's web view, built into a module of its own. It fetches
// only what the window's hooks allow and hands every clicked link to them.
// Pages that set no colours of their own are drawn in the view's palette,
// as the other text views of the program are.
class KsHelpWebView : public QWebView, public KsHelpView
{
public:
    explicit KsHelpWebView(const Hooks& hooks);

    QWidget* widget() override { return this; }
    QWebView* webView() override { return this; }
    void load(const QUrl& url) override;
    QUrl url() const override { return QWebView::url(); }

    // The style sheet that gives pages the palette's text and page
    // colours, its link colour and the view's font.
    static QByteArray paletteStyleSheet(const QPalette& palette, const QFont& font);

protected:
    void changeEvent(QEvent* event) override;

private:
    void followPalette();
};

// The module's entry point (a KsHelpViewFactory).
extern "C" __attribute__((visibility("default"))) KsHelpView* ksCreateHelpWebView(const KsHelpView::Hooks& hooks);
