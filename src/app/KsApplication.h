#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class KsAppModule;
class KsBrowserWorkPool;
class KsEditorEntry;
class KsMainWindow;
class KsPreferencesPage;
class QTimer;
class QWidget;

// The application object: one per process, reachable from everywhere
// through instance(). It owns the list of main windows, the clocks, the
// application-wide settings and folders, and the order of start-up and
// shutdown; the concrete application fills in the steps.
class KsApplication : public QObject
{
    Q_OBJECT

public:
    KsApplication();
    ~KsApplication() override;

    // The application object, or null before it exists.
    static KsApplication* instance();

    // The main window in the slot, or the first one when the slot is
    // negative or beyond the last; null while there is none. This platform
    // has one slot.
    KsMainWindow* mainWindow(int slot) const;
    void addMainWindow(KsMainWindow* window);
    void removeMainWindow(KsMainWindow* window);
    const QList<KsMainWindow*>& mainWindows() const { return m_mainWindows; }
    // The main window that contains the widget, else the active one, else
    // the first.
    KsMainWindow* mainWindowFor(QWidget* widget) const;

    // The module with the id in any main window, or null.
    KsAppModule* findModule(const QString& id) const;
    // The editor's entry points: the module "EditorModuleID", or null.
    KsEditorEntry* editorEntry() const;
    // The id of the module shown first: the editor with "-plugin" or when
    // "editor/launch_module" is 0 (its default; values other than 0 and 1
    // count as 0), else the browser.
    static QString firstModuleId(bool pluginLaunch, const QVariant& launchModule);

    // Shrinks the widget to the available area of the reference's screen
    // (the widget's own without a reference) and moves it inside; with
    // centre set, an axis on which it did not fit is centred.
    static void fitWidgetToScreen(QWidget* widget, QWidget* reference, bool centre);

    // Runs the start-up steps in order; a step that throws marks the
    // start-up failed, logs and shows "Startup failed:  %1" and the rest
    // goes on with the main windows.
    void startup();
    bool startupSucceeded() const { return m_startupSucceeded; }
    // Stops the clock, runs the shutdown step and deletes the process-wide
    // objects; called once after the event loop.
    void finish();

    // Asks every main window whether it may close and, when all agree,
    // posts the quit event. A request while one is asking is ignored.
    void requestQuit();

    // The clocks: the 100 ms timer drives fastTick, every fifth of which
    // ticks the main windows and emits clockTick(). Tests call fastTick
    // themselves and never start the timer.
    void startClock();
    void stopClock();
    void fastTick();

    // The pages of the preferences dialog, made each time it opens; the
    // shell and the modules register theirs at start-up.
    struct PreferencePage
    {
        std::function<KsPreferencesPage*()> create;
        QString title;
        QString helpPage;
    };
    static void registerPreferencePage(const PreferencePage& page);
    static const QList<PreferencePage>& preferencePages();
    static void clearPreferencePages();

    // Settings.
    static bool preferRawForExternalImages();
    static int scrollBarWidth();
    void setScrollBarWidth(int width);
    static bool mouseZoom();
    static void setMouseZoom(bool on);
    static bool openOriginalOnDoubleClick();
    static bool shadowXmp();
    static void setShadowXmp(bool on);
    static bool dngSidecars();
    static void setDngSidecars(bool on);
    // Reads the cached settings again and hands them to the lower layers
    // through the preference push.
    static void loadCachedSettings();
    // Hands the shadow XMP and DNG sidecar preferences to the lower layers
    // at every change; ksInstallApplication installs it, and without one
    // the preferences stay with the application.
    using PreferencePush = std::function<void(bool shadowXmp, bool dngSidecars)>;
    static void setPreferencePush(PreferencePush push);

    // Folders. The application data folder has no trailing separator and
    // is created when missing; it throws a KsEx when it cannot be.
    static QString appDataDir();
    static QString appDirPath();
    // The existing documentation folders: "doc/" followed by the language
    // code, then "doc/" itself, beside the program and in each of the four
    // folders above it, in that order.
    static QStringList docSearchPaths();
    // Forgets the cached folders and settings (tests change the store).
    static void resetCaches();

    // Set by "-plugin": the program was launched by a Photoshop plug-in.
    static void setPluginLaunch(bool on);
    static bool pluginLaunch();

    static QString applicationName();
    static QString applicationVersion();
    static QString buildDate();

    // --- The browser's work pool ---
    // Made and started by the program's initialisation, shut down by its
    // shutdown step; null before and in programs without a browser.
    KsBrowserWorkPool* browserWorkPool() const { return m_browserWorkPool; }
    void setBrowserWorkPool(KsBrowserWorkPool* pool) { m_browserWorkPool = pool; }

signals:
    void fastClockTick();
    void clockTick();
    void screenChanged(KsMainWindow* window, int screen);
    void scrollbarWidthChanged();

protected:
    // The start-up steps, in this order, and the shutdown step.
    virtual void initialize() {}
    virtual void createMainWindows() {}
    virtual void startModules() {}
    virtual void startServices() {}
    virtual void shutdown() {}

    bool event(QEvent* event) override;

private:
    void runStep(void (KsApplication::*step)());
    void reportStartupFailure(const QString& reason);

    QList<KsMainWindow*> m_mainWindows;
    QTimer* m_clock = nullptr;
    int m_fastTicks = 0;
    bool m_startupSucceeded = true;
    bool m_quitRequested = false;
    bool m_finished = false;
    KsBrowserWorkPool* m_browserWorkPool = nullptr;
};
