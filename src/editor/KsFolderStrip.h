#pragma once

#include <QSplitter>

class KsFolderBrowser;
class KsThumbLayout;

// The tray's small file browser: the folder browser with its page buttons
// in a column, beside a one-row folder view. The folder pages' move and
// copy commands act on the view's selection. GUI thread only.
class KsFolderStrip : public QSplitter
{
    Q_OBJECT

public:
    explicit KsFolderStrip(QWidget* parent = nullptr);
    ~KsFolderStrip() override;

    KsFolderBrowser* folderBrowser() const { return m_browser; }
    KsThumbLayout* thumbLayout() const { return m_layout; }

private:
    KsFolderBrowser* m_browser;
    KsThumbLayout* m_layout;
};
