#pragma once

#include <QList>
#include <QMainWindow>

#include <functional>

class KsAppModule;
class KsStatusDlg;
class KsToolBar;
class QMenu;
class QStackedWidget;

// A top-level window of the program: the tool bar above the module pages,
// and the progress dialog of long operations started from it. Its geometry
// and state are kept in the settings store.
class KsMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit KsMainWindow(QWidget* parent = nullptr);
    ~KsMainWindow() override;

    QStackedWidget* pages() const { return m_pages; }
    KsToolBar* toolBar() const { return m_toolBar; }
    KsStatusDlg* status() const { return m_status; }

    // Takes the module as a page with its button; the first one added is
    // active until another is selected.
    void addModule(KsAppModule* module);
    const QList<KsAppModule*>& modules() const { return m_modules; }
    KsAppModule* findModule(const QString& id) const;
    KsAppModule* activeModule() const { return m_active; }
    // Switches to the module unless the active one may not be left.
    bool selectModule(KsAppModule* module);

    // The settings group of the window's geometry and state.
    static QString settingsGroup();
    void saveWindowState();
    // Restores the saved geometry and state, fitted to the available area
    // of a screen so that the window always comes back in view.
    void restoreWindowState();
    // Leaves full-screen mode, fitted to the screen.
    void setNormalWindowMode();

    // Whether the window may close: every module agrees. Asked by the
    // application before it quits.
    virtual bool queryClose();
    // The application clock, every 500 ms: the active module, the panels
    // and the clock label.
    virtual void tick();

    // Raising, lowering and minimising go through one replaceable seam
    // (tests record the calls).
    enum WindowRequest { Raise, Lower, Minimize };
    using WindowSeam = std::function<void(QWidget* window, WindowRequest request)>;
    static void setWindowSeam(WindowSeam seam);
    void raiseWindow() { request(Raise); }
    void lowerWindow() { request(Lower); }
    void minimizeWindow() { request(Minimize); }

signals:
    // The window's first exposure on the screen.
    void firstExposed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void request(WindowRequest what);

    KsToolBar* m_toolBar;
    QStackedWidget* m_pages;
    KsStatusDlg* m_status;
    QList<KsAppModule*> m_modules;
    KsAppModule* m_active = nullptr;
    bool m_exposed = false;
};
