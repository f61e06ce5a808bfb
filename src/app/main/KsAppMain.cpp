/*
 * Drives the program from command line to exit. run() builds the Qt application, opens the
 * settings, calls the base class's startup(), spins the event loop and then calls finish(); the
 * overridden steps set up logging, theme, caches, windows, modules and the bridge server, and
 * shutdown() takes them down. File paths from the command line, from a forwarding copy and from
 * the application object all meet in handOff(). Plug-in sessions arrive from the bridge server
 * through queued signals and go to the editor. The order of the steps matters throughout, because
 * later ones use what earlier ones have set up.
 */
#include "app/main/KsAppMain.h"

#include "app/KsAppMenu.h"
#include "app/KsAppearanceDlg.h"
#include "app/KsCustomApp.h"
#include "app/KsEditorEntry.h"
#include "app/KsFileHandOff.h"
#include "app/KsFilesPage.h"
#include "app/KsLibraryPreferences.h"
#include "app/KsMainWindow.h"
#include "app/KsSettingsStore.h"
#include "app/KsToolBar.h"
#include "app/main/KsProgramInstaller.h"
#include "bridge/jobs/KsPSFileJob.h"
#include "bridge/jobs/KsPSFilterJob.h"
#include "bridge/protocol/KsbSettings.h"
#include "bridge/server/HostLinkServer.h"
#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserFavoritesMgr.h"
#include "browser/KsBrowserHistoryMgr.h"
#include "browser/KsBrowserModule.h"
#include "browser/KsBrowserPreferences.h"
#include "browser/KsBrowserWorkPool.h"
#include "browser/KsFolderCache.h"
#include "browser/KsSortOrder.h"
#include "browser/KsVolumeWatcher.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsProcessorInfo.h"
#include "core/KsSingleInstance.h"
#include "editor/KsEditorFolders.h"
#include "editor/KsEditorModule.h"
#include "editor/KsEditorPreferences.h"
#include "editor/KsProcessStart.h"
#include "editor/KsSettingsDlg.h"
#include "image/document/KsPhotoshopSession.h"
#include "image/manager/KsImageManager.h"
#include "pixel/KsRowKernels.h"
#include "color/KsColorManager.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsStyleManager.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace {

// There is no default label, so a compiler that checks switches over enums can report a path added
// later. Scalar and any value outside the enum both end at the last return.
QString kernelPathName(KsKernelPath path)
{
    switch (path) {
    case KsKernelPath::Avx2:
        return QStringLiteral("AVX2");
    case KsKernelPath::Sse2:
        return QStringLiteral("SSE2");
    case KsKernelPath::Scalar:
        break;
    }
    return QStringLiteral("scalar");
}

} // namespace

KsAppMain::KsAppMain(const QStringList& arguments, KsSingleInstance* guard)
    : m_guard(guard)
{
    // Runs before the Qt application exists, so parsing must stay with plain strings and flags;
    // the files are only opened once the event loop runs.
    parseArguments(arguments);
}

KsAppMain::~KsAppMain() = default;

void KsAppMain::parseArguments(const QStringList& arguments)
{
    // Switches must match exactly, including case. An argument with a leading dash that is not
    // known is ignored, so "-minimize_gui a.jpg -x" sets m_minimize and leaves only "a.jpg" in
    // m_files. A file whose own name begins with a dash has to be given with a folder in front.
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("-minimize_gui"))
            m_minimize = true;
        else if (argument == QLatin1String("-plugin"))
            setPluginLaunch(true);
        else if (!argument.startsWith(QLatin1Char('-')))
            m_files << argument;
    }
}

int KsAppMain::run(int& argc, char** argv)
{
    KsCustomApp qt(argc, argv);
    // A default-constructed QSettings, as used in createMainWindows, finds its store through the
    // organization and application names, so they are set before any settings are read.
    QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
    QCoreApplication::setApplicationName(applicationName());
    QCoreApplication::setApplicationVersion(applicationVersion());
    // The single-instance guard has let only this process start.
    KsSettingsStore::removeLeftovers();
    KsSettingsStore::open();
    // The libraries' preferences before anything can ask for them (the
    // theme's lengths already go through the display scaling).
    ksLoadLibraryDefaults();
    // Closing or deleting the last window does not end the event loop; an explicit quit has to.
    qt.setQuitOnLastWindowClosed(false);
    qt.setFileHandOff([this](const QStringList& paths) { handOff(paths); });

    startup();
    const QStringList files = m_files;
    // The zero timer fires only once exec() is running, so start-up has finished before the first
    // file is opened.
    QTimer::singleShot(0, this, [this, files] { handOff(files); });
    const int code = qt.exec();
    finish();
    // Takes any windows that are still listed after finish(). They go before the settings store
    // and the log file are closed, so their destructors can still use both.
    const QList<KsMainWindow*> windows = mainWindows();
    for (KsMainWindow* window : windows)
        delete window;
    KsSettingsStore::close();
    KsMessageLog::closeLogFile();
    return code;
}

void KsAppMain::initialize()
{
    const QString dataDir = appDataDir();
    // The log file is set first so that the start-up lines below are written to it.
    KsMessageLog::setLogFile(dataDir + QStringLiteral("/sorvane_log.html"));
    logStartupLines();
    KsStyleManager::instance()->loadTheme(KsAppearanceDlg::storedTheme());
    KsStyleManager::instance()->applyToApplication();
    ksStartProcess();
    // Every hook, registry and preference push, before any thread can ask.
    ksInstallProgram(profilesDirectory());
    startBrowserWorkPool();
    KsBrowserCache::instance()->open(dataDir);
    ksRegisterSortOrderMetaType();
    KsFolderCache::registerMetaTypes();
    // The returned pointers are not used; these calls are here so that the objects exist from this
    // point on, before the modules are created.
    KsVolumeWatcher::instance();
    KsBrowserFavoritesMgr::instance();
    KsBrowserHistoryMgr::instance();
}

// The browser's own workers: at most two, at normal priority, beside the
// global pool's; their exceptions reach the log on the GUI thread.
void KsAppMain::startBrowserWorkPool()
{
    auto* pool = new KsBrowserWorkPool(this);
    connect(
        pool, &KsBrowserWorkPool::exception, this, [](const QString& msg) { KsMessageLog::error(msg); },
        Qt::QueuedConnection);
    const int cores = int(ksProcessorInfo().physicalCores);
    // The clamp keeps at least one worker even if the core count is reported as 0: 0 and 1 give
    // one worker, 2 and 8 give two.
    pool->start(std::max(1, std::min(cores, 2)), false);
    // Registered only after start(), so code that asks for the pool gets one that has been
    // started. shutdown() fetches it again through browserWorkPool() to stop it.
    setBrowserWorkPool(pool);
}

void KsAppMain::logStartupLines()
{
    const KsProcessorInfo& cpu = ksProcessorInfo();
    KsMessageLog::info(QStringLiteral("%1 %2").arg(applicationName(), applicationVersion()));
    KsMessageLog::info(QStringLiteral("Build date %1").arg(buildDate()));
    KsMessageLog::info(QStringLiteral("Program folder %1").arg(appDirPath()));
    KsMessageLog::info(QStringLiteral("Application data folder %1").arg(appDataDir()));
    KsMessageLog::info(QStringLiteral("%1 physical cores, %2 logical processors, features %3")
                           .arg(cpu.physicalCores)
                           .arg(cpu.logicalProcessors)
                           .arg(ksCpuFeatureText(cpu.features)));
}

void KsAppMain::createMainWindows()
{
    auto* window = new KsMainWindow;
    addMainWindow(window);
    window->toolBar()->setAppMenu(new KsAppMenu(window));
    auto* browser = new KsBrowserModule;
    auto* editor = new KsEditorModule;
    window->addModule(browser);
    window->addModule(editor);
    const QVariant launch = QSettings().value(QStringLiteral("editor/launch_module"));
    // Both modules must be added by now, since findModule can only return a module that is already
    // there. The plug-in launch flag and the stored value together decide which one comes first.
    window->selectModule(findModule(firstModuleId(pluginLaunch(), launch)));

    // Only the presence of the variable counts here, whereas the capture below needs a value,
    // because that value is the file to write. The queued connection lets the expose handling
    // return before the quit is requested.
    if (qEnvironmentVariableIsSet(quitSwitch()))
        connect(window, &KsMainWindow::firstExposed, this, &KsAppMain::requestQuit, Qt::QueuedConnection);
    const QString capture = qEnvironmentVariable(captureSwitch());
    if (!capture.isEmpty()) {
        connect(window, &KsMainWindow::firstExposed, this, [this, capture] {
            // Let the loop settle: layouts, style polish and the first paints.
            QTimer::singleShot(1500, this, [this, capture] {
                captureScreen(capture);
                requestQuit();
            });
        });
    }
}

void KsAppMain::startModules()
{
    // Connected before the clock starts, so the first tick already looks for forwarded files.
    connect(this, &KsApplication::clockTick, this, &KsAppMain::pollSingleInstance);
    startClock();
    // A filter on the application object sees the events of every object in the GUI thread, so
    // eventFilter must stay cheap. shutdown() removes it again.
    QCoreApplication::instance()->installEventFilter(this);
    checkProcessor();
    checkBrowserCache();
    writePluginEntries();
    // A page is registered as a factory, a title and a page path; the widget is built only when
    // the factory is called, so registering costs little at start-up.
    registerPreferencePage({[] { return new KsFilesPage; }, tr("Files"), QStringLiteral("app/prefs_files.htm")});
    // The editor's preference pages.
    registerPreferencePage({[] { return new KsEditorPreferences::MiscPage; }, tr("General"),
                            QStringLiteral("editor/prefs_misc.htm")});
    registerPreferencePage({[] { return new KsEditorPreferences::ImageCachePage; }, tr("Image cache"),
                            QStringLiteral("editor/prefs_image_cache.htm")});
    registerPreferencePage({[] { return new KsEditorPreferences::ScratchFilePage; }, tr("Scratch file"),
                            QStringLiteral("editor/prefs_scratch_file.htm")});
    registerPreferencePage({[] { return new KsEditorPreferences::PSFilePluginPage; }, tr("Photoshop"),
                            QStringLiteral("editor/prefs_ps_plugin.htm")});
    registerPreferencePage({[] { return new KsEditorPreferences::DisplayOptionsPage; }, tr("Display"),
                            QStringLiteral("editor/prefs_display_options.htm")});
    // The browser's preference page.
    registerPreferencePage({[] { return new KsBrowserPreferences::CachePage; }, tr("Browser caches"),
                            QStringLiteral("browser/prefs_browser_caches.htm")});
    for (KsMainWindow* window : mainWindows()) {
        for (KsAppModule* module : window->modules()) {
            // Settings are restored before the module starts, and all modules of a window have
            // started before that window gets its stored state and is shown.
            module->restoreSettings();
            module->start();
        }
        window->restoreWindowState();
        if (m_minimize)
            window->showMinimized();
        else
            window->show();
    }
}

void KsAppMain::checkProcessor()
{
    KsMessageLog::info(QStringLiteral("Vector path: %1").arg(kernelPathName(ksKernelPath())));
}

// A cache left by another version stays off for this run unless the user
// lets it be emptied.
void KsAppMain::checkBrowserCache()
{
    KsBrowserCache* cache = KsBrowserCache::instance();
    if (!cache->isIncompatible())
        return;
    const QList<KsMainWindow*> windows = mainWindows();
    QWidget* parent = windows.isEmpty() ? nullptr : windows.first();
    if (KsMessageBox::confirm(parent,
                              tr("The browser cache was written by another version of Sorvane and cannot be used. "
                                 "Clear it now?"),
                              tr("Clear"), tr("Keep")))
        cache->clear();
}

void KsAppMain::writePluginEntries()
{
    // Written at each start, so the path and version passed on are those of the copy now running,
    // even after the program was moved or replaced.
    ksbWriteExeEntries(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()), applicationVersion());
}

void KsAppMain::startServices()
{
    // A failure here is shown to the user and start-up goes on without the bridge. If the
    // constructor throws, m_hostLink stays null; if startServer() throws, the object remains and
    // shutdown() deletes it.
    try {
        m_hostLink = new HostLinkServer;
        // Looks the window up anew on each call instead of keeping a pointer, so a callback that
        // comes when no window is left does nothing.
        auto window = [this] {
            const QList<KsMainWindow*> windows = mainWindows();
            return windows.isEmpty() ? nullptr : windows.first();
        };
        m_hostLink->setWindowCallbacks(
            [window] {
                if (KsMainWindow* main = window()) {
                    main->show();
                    main->raiseWindow();
                }
            },
            [window] {
                if (KsMainWindow* main = window())
                    main->lowerWindow();
            });
        connect(m_hostLink, &KsBridgeTcpCop::logText, this,
                [](const QString& text) { KsMessageLog::info(text); }, Qt::QueuedConnection);
        // qOverload picks one of the two createdNewServer signals by its server type. Being
        // queued, the handlers run in this object's thread whichever thread emits. All connections
        // are made before startServer(), so no early session is missed.
        connect(m_hostLink, qOverload<PhotoshopFilterServer*>(&HostLinkServer::createdNewServer), this,
                &KsAppMain::handlePSFilterRequest, Qt::QueuedConnection);
        connect(m_hostLink, qOverload<PhotoshopFileServer*>(&HostLinkServer::createdNewServer), this,
                &KsAppMain::handlePSFileRequest, Qt::QueuedConnection);
        m_hostLink->startServer();
    } catch (const KsEx& error) {
        // Escaped so that characters such as < in the error text are shown as they are and not
        // read as markup.
        KsMessageBox::showError(nullptr, error.message().toHtmlEscaped(), KsMessageBox::tr("Error"));
    } catch (...) {
        KsMessageBox::showError(nullptr, tr("The bridge server could not be started."), KsMessageBox::tr("Error"));
    }
}

void KsAppMain::handlePSFileRequest(PhotoshopFileServer* server)
{
    server->setProcessor(nullptr);
    // The job becomes the session; psFileRequest passes it to the editor or deletes it, so no
    // pointer to it is kept here.
    psFileRequest(new KsPSFileJob(server));
}

void KsAppMain::handlePSFilterRequest(PhotoshopFilterServer* server)
{
    server->setProcessor(nullptr);
    psFilterRequest(new KsPSFilterJob(server));
}

void KsAppMain::shutdown()
{
    // The server goes first, so no new session can arrive while modules and windows are being
    // taken down. Errors are caught here because the saving and clean-up below must run even when
    // the server fails to stop.
    if (m_hostLink) {
        try {
            m_hostLink->shutdownServer();
        } catch (const KsEx& error) {
            KsMessageBox::showError(nullptr, error.message().toHtmlEscaped(), KsMessageBox::tr("Error"));
        } catch (...) {
        }
        delete m_hostLink;
        m_hostLink = nullptr;
    }
    // Each module saves before it stops, and all of them have saved before the store itself is
    // saved below. The windows must still exist for this.
    for (KsMainWindow* window : mainWindows()) {
        window->saveWindowState();
        for (KsAppModule* module : window->modules()) {
            module->saveSettings();
            module->stop();
        }
    }
    const QList<KsMainWindow*> saving = mainWindows();
    KsSettingsStore::save(saving.isEmpty() ? nullptr : saving.first());
    // The windows go now, while the managers, caches and work pool that
    // their widgets talk to as they hide and close are still there: the
    // clean-up that follows deletes those.
    const QList<KsMainWindow*> windows = mainWindows();
    for (KsMainWindow* window : windows)
        delete window;
    QCoreApplication::instance()->removeEventFilter(this);
    // The workers are stopped before the caches they may be using are closed and destroyed.
    if (KsBrowserWorkPool* pool = browserWorkPool())
        pool->shutdown();
    KsBrowserCache::instance()->close();
    KsFolderCache::destroyInstance();
    KsImageManager::instance()->deleteRenderDialog();
}

bool KsAppMain::eventFilter(QObject* watched, QEvent* event)
{
    // A main window that moved to another screen lays itself out again.
    if (event->type() == QEvent::Move && watched->isWidgetType()) {
        auto* window = qobject_cast<KsMainWindow*>(watched);
        if (window && mainWindows().contains(window)) {
            const int screen = QGuiApplication::screens().indexOf(window->screen());
            // m_screen starts at -1, so the first move onto a known screen counts as a change.
            // Later moves within that screen do nothing: going from screen 0 to 1 loads a profile
            // once, and further moves on screen 1 are ignored.
            if (screen != m_screen) {
                m_screen = screen;
                // The profile is loaded before the signal goes out, so that receivers which redraw
                // find the new screen's profile.
                KsColorManager::instance()->loadProfileForScreen(screen);
                emit screenChanged(window, screen);
            }
        }
    }
    // The event is not consumed here; the base class decides whether it goes on to its receiver.
    return KsApplication::eventFilter(watched, event);
}

void KsAppMain::pollSingleInstance()
{
    // Entries forwarded by another start of the program wait in the guard until the next clock
    // tick. The guard may be null, in which case nothing is polled.
    if (m_guard && m_guard->hasForwarded())
        handOff(m_guard->takeForwarded());
}

void KsAppMain::handOff(const QStringList& entries)
{
    KsFileHandOff::openEntries(entries, editorEntry());
}

void KsAppMain::psFileRequest(KsPhotoshopSession* session)
{
    if (KsEditorEntry* editor = editorEntry())
        editor->handlePSFileRequest(session);
    else
        delete session;
}

void KsAppMain::psFilterRequest(KsPhotoshopSession* session)
{
    if (KsEditorEntry* editor = editorEntry())
        editor->handlePSFilterRequest(session);
    else
        delete session;
}

void KsAppMain::captureScreen(const QString& path)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // A missing screen skips the grab and is reported like a failed save. The format is PNG
    // whatever the extension of the path. Failure is only logged, so the quit that follows in the
    // caller still happens.
    if (!screen || !screen->grabWindow(0).save(path, "PNG"))
        KsMessageLog::error(QStringLiteral("Unable to save the screen capture %1").arg(path));
    else
        KsMessageLog::info(QStringLiteral("Screen captured to %1").arg(path));
}
