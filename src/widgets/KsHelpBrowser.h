#pragma once

#include <QStringList>
#include <QUrl>
#include <QWidget>

class KsHelpView;
class QWebView;

// The shared help window. It shows pages of the documentation folders
// (the shell's, through the kit's hook) and nothing else: a link to
// anything outside them opens in the desktop's browser. Its web view is
// loaded with the window, from a module of its own; without the module
// the pages are shown as text.
class KsHelpBrowser : public QWidget
{
    Q_OBJECT

public:
    explicit KsHelpBrowser(QWidget* parent = nullptr);
    ~KsHelpBrowser() override;

    // The shared window, created on first use and registered for clean-up.
    static KsHelpBrowser* instance();
    // Makes the dialogs' Help buttons open their pages here.
    static void install();

    // Shows the page (a path relative to the documentation folders) from
    // the first folder that holds it; when none does, an error box says so.
    // False when the page was not found.
    static bool showPage(const QString& page);

    // The file of the page in the folders, or an empty text.
    static QString findPage(const QString& page, const QStringList& folders);
    // Whether the address may be shown in the window: a file inside one of
    // the folders, or a built-in resource.
    static bool isAllowed(const QUrl& url, const QStringList& folders);

    // The web view, or null when the pages are shown as text.
    QWebView* view() const;

    // Centres the window on the widget's window (on the screen without
    // one) and keeps it inside the screen's available area.
    void placeOver(QWidget* anchor);

private:
    KsHelpView* makeView();
    void openLink(const QUrl& url);

    KsHelpView* m_view;
};
