#pragma once

#include <QUrl>
#include <functional>

class QWebView;
class QWidget;

// The page area of the help window. The web view lives in a module of its
// own, loaded when the first page is shown, so that programs which never
// show help do not map the web engine; a text view stands in when the
// module cannot be loaded. Every member is inline: the module and the
// program each carry the interface and share no symbol of the kit.
class KsHelpView
{
public:
    // What the view asks of the help window.
    struct Hooks
    {
        // Whether the address may be fetched and shown.
        std::function<bool(const QUrl&)> isAllowed;
        // Called for every link the reader follows; the view never follows
        // one itself.
        std::function<void(const QUrl&)> linkClicked;
    };

    KsHelpView() = default;
    KsHelpView(const KsHelpView&) = delete;
    KsHelpView& operator=(const KsHelpView&) = delete;
    // The view is owned by its widget: deleting the widget deletes it.
    virtual ~KsHelpView() = default;

    virtual QWidget* widget() = 0;
    // The web view, or null for the text view.
    virtual QWebView* webView() = 0;
    virtual void load(const QUrl& url) = 0;
    virtual QUrl url() const = 0;
};

// The module's entry point: a new view without a parent.
using KsHelpViewFactory = KsHelpView* (*)(const KsHelpView::Hooks& hooks);
