#include "app/main/KsAppMain.h"

#include "app/KsCustomApp.h"
#include "app/KsMainWindow.h"
#include "app/KsProcessSetup.h"
#include "core/KsMessageLog.h"
#include "core/KsProcessorInfo.h"
#include "core/KsSingleInstance.h"
#include "editor/KsEditorFolders.h"
#include "pixel/KsRowKernels.h"
#include "widgets/KsStyleManager.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>

namespace {

QList<KsAppMain::PreferencePage>& pageList()
{
    static QList<KsAppMain::PreferencePage> pages;
    return pages;
}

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

// Whether a handed-on entry names a file that can be opened; entries from
// a second start come from shared memory that any process of the user can
// write, so everything else is dropped with a log line.
bool isOpenableFile(const QString& entry)
{
    if (entry.startsWith(QLatin1Char('-'))) {
        KsMessageLog::info(QStringLiteral("Ignored option %1").arg(entry));
        return false;
    }
    const QFileInfo info(entry);
    if (!info.exists() || !info.isFile() || !info.isReadable()) {
        KsMessageLog::warning(QStringLiteral("Ignored %1: not a readable file").arg(entry));
        return false;
    }
    return true;
}

} // namespace

KsAppMain::KsAppMain(const QStringList& arguments, KsSingleInstance* guard)
    : m_guard(guard)
{
    parseArguments(arguments);
}

KsAppMain::~KsAppMain() = default;

void KsAppMain::parseArguments(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("-minimize_gui"))
            m_minimize = true;
        else if (argument == QLatin1String("-plugin"))
            setPluginLaunch(true);
        else if (!argument.startsWith(QLatin1Char('-')))
            m_files << argument;
    }
}

void KsAppMain::registerPreferencePage(const PreferencePage& page)
{
    pageList().append(page);
}

const QList<KsAppMain::PreferencePage>& KsAppMain::preferencePages()
{
    return pageList();
}

int KsAppMain::run(int& argc, char** argv)
{
    KsCustomApp qt(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
    QCoreApplication::setApplicationName(applicationName());
    QCoreApplication::setApplicationVersion(applicationVersion());
    qt.setQuitOnLastWindowClosed(false);
    qt.setFileHandOff([this](const QStringList& paths) { handOff(paths); });

    startup();
    const QStringList files = m_files;
    QTimer::singleShot(0, this, [this, files] { handOff(files); });
    const int code = qt.exec();
    finish();
    const QList<KsMainWindow*> windows = mainWindows();
    for (KsMainWindow* window : windows)
        delete window;
    KsMessageLog::closeLogFile();
    return code;
}

void KsAppMain::initialize()
{
    const QString dataDir = appDataDir();
    KsMessageLog::setLogFile(dataDir + QStringLiteral("/sorvane_log.html"));
    logStartupLines();
    KsStyleManager::instance()->loadTheme();
    KsStyleManager::instance()->applyToApplication();
    loadCachedSettings();

    KsProcessSettings settings;
    settings.cacheMegabytes = ksClampCacheMegabytes(imageCacheMegabytes(), maxImageCacheMegabytes());
    settings.scratchDir = scratchDirectory();
    settings.profilesDir = profilesDirectory();
    ksSetupProcess(settings);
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
    if (qEnvironmentVariableIsSet(quitSwitch()))
        connect(window, &KsMainWindow::firstExposed, this, &KsAppMain::requestQuit, Qt::QueuedConnection);
}

void KsAppMain::startModules()
{
    connect(this, &KsApplication::clockTick, this, &KsAppMain::pollSingleInstance);
    startClock();
    QCoreApplication::instance()->installEventFilter(this);
    checkProcessor();
    writePluginEntries();
    for (KsMainWindow* window : mainWindows()) {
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

void KsAppMain::writePluginEntries()
{
    QSettings store(QStringLiteral("Ardenfield"), QStringLiteral("Sorvane"));
    store.setValue(QStringLiteral("exe_path"), QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
    store.setValue(QStringLiteral("exe_version"), applicationVersion());
    store.sync();
}

void KsAppMain::startServices()
{
    // The bridge server starts here once the program has one.
}

void KsAppMain::shutdown()
{
    for (KsMainWindow* window : mainWindows())
        window->saveWindowState();
    QCoreApplication::instance()->removeEventFilter(this);
}

bool KsAppMain::eventFilter(QObject* watched, QEvent* event)
{
    // A main window that moved to another screen lays itself out again.
    if (event->type() == QEvent::Move && watched->isWidgetType()) {
        auto* window = qobject_cast<KsMainWindow*>(watched);
        if (window && mainWindows().contains(window)) {
            const int screen = QGuiApplication::screens().indexOf(window->screen());
            if (screen != m_screen) {
                m_screen = screen;
                emit screenChanged(window, screen);
            }
        }
    }
    return KsApplication::eventFilter(watched, event);
}

void KsAppMain::pollSingleInstance()
{
    if (m_guard && m_guard->hasForwarded())
        handOff(m_guard->takeForwarded());
}

void KsAppMain::handOff(const QStringList& entries)
{
    QStringList files;
    for (const QString& entry : entries) {
        if (isOpenableFile(entry)) {
            KsMessageLog::info(QStringLiteral("Open file %1").arg(entry));
            files << entry;
        }
    }
    // The editor opens the files once it has its commands.
    Q_UNUSED(files);
}
