#pragma once

#include <QMainWindow>

class KsStatusDlg;
class QStackedWidget;

// A top-level window of the program: the module pages in a stack at its
// centre and the progress dialog of long operations started from it. Its
// geometry and state are kept in the settings store.
class KsMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit KsMainWindow(QWidget* parent = nullptr);
    ~KsMainWindow() override;

    QStackedWidget* pages() const { return m_pages; }
    KsStatusDlg* status() const { return m_status; }

    // The settings group of the window's geometry and state.
    static QString settingsGroup();
    void saveWindowState();
    // Restores the saved geometry and state, fitted to the available area
    // of a screen so that the window always comes back in view.
    void restoreWindowState();

    // Whether the window may close; asked by the application before it
    // quits.
    virtual bool queryClose() { return true; }
    // The application clock, every 500 ms.
    virtual void tick() {}

signals:
    // The window's first exposure on the screen.
    void firstExposed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStackedWidget* m_pages;
    KsStatusDlg* m_status;
    bool m_exposed = false;
};
