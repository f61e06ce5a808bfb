/*
 * Runs the program from start-up to exit and holds its process-wide settings. startup() goes
 * through four guarded steps; once startClock() has been called, a timer ticks the main windows
 * and saves settings. requestQuit() asks the windows first and then posts an event, whose handler
 * calls finish() unless a nested loop is running. The static functions read and write QSettings,
 * with a few values kept in one Cached record; the setters of the two metadata preferences also
 * pass both values on through the installed push.
 */
#include "app/KsApplication.h"

#include "app/KsAppModule.h"
#include "app/KsEditorEntry.h"
#include "app/KsMainWindow.h"
#include "app/KsProcessSetup.h"
#include "app/KsSettingsStore.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "widgets/KsMessageBox.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <optional>

#ifndef SORVANE_VERSION
#define SORVANE_VERSION "0.0.0"
#endif
#ifndef SORVANE_BUILD_DATE
#define SORVANE_BUILD_DATE ""
#endif

namespace {

KsApplication* g_application = nullptr;

// Custom event types have to lie between QEvent::User (1000) and QEvent::MaxUser (65535); this one
// is 1000 + 20817 = 21817.
const QEvent::Type kQuitEvent = static_cast<QEvent::Type>(QEvent::User + 0x5151);
const int kTicksPerClock = 5;

// The values read once and kept.
struct Cached
{
    // Empty means not read yet, which a plain bool could not tell from false.
    std::optional<bool> mouseZoom;
    std::optional<bool> shadowXmp;
    std::optional<bool> dngSidecars;
    QString appDataDir;
    QString appDirPath;
    KsApplication::PreferencePush push;
};

Cached& cached()
{
    static Cached values;
    return values;
}

void pushPreferences()
{
    // Both values are read through the getters, so a setter has to update the cache before it
    // pushes.
    if (cached().push)
        cached().push(KsApplication::shadowXmp(), KsApplication::dngSidecars());
}

bool boolSetting(const char* key, bool fallback)
{
    return QSettings().value(QLatin1String(key), fallback).toBool();
}

// The screen whose available area a widget is fitted to.
QScreen* screenFor(QWidget* widget, QWidget* reference)
{
    QScreen* screen = nullptr;
    if (reference)
        screen = reference->screen();
    if (!screen)
        screen = QGuiApplication::screenAt(widget->frameGeometry().center());
    // screenAt() finds nothing when the widget's centre lies off all screens, as with a position
    // kept from a monitor that is gone.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen;
}

// Places a span [pos, pos + size) on [lo, lo + room): unchanged when it lies
// inside, else centred or moved just inside.
int fitSpan(int pos, int size, int lo, int room, bool centre)
{
    // The end is exclusive: on [0, 1000) a span of 400 at 600 fits exactly and stays.
    if (pos >= lo && pos + size <= lo + room)
        return pos;
    if (centre)
        return lo + (room - size) / 2;
    // On [0, 1000) a span of 400 at 900 moves to 600. The size must not exceed the room, or the
    // upper bound would fall below the lower one; fitWidgetToScreen() cuts the size down first.
    return qBound(lo, pos, lo + room - size);
}

} // namespace

KsApplication::KsApplication()
{
    g_application = this;
}

KsApplication::~KsApplication()
{
    // A newer object may have taken the pointer over; destroying the older one must not clear it.
    if (g_application == this)
        g_application = nullptr;
}

KsApplication* KsApplication::instance()
{
    return g_application;
}

KsMainWindow* KsApplication::mainWindow(int slot) const
{
    if (m_mainWindows.isEmpty())
        return nullptr;
    // Callers pass -1 for the first window; a slot past the end gives the same, so the result is
    // null just when there are no windows.
    if (slot < 0 || slot >= m_mainWindows.size())
        return m_mainWindows.first();
    return m_mainWindows.at(slot);
}

void KsApplication::addMainWindow(KsMainWindow* window)
{
    if (window && !m_mainWindows.contains(window))
        m_mainWindows.append(window);
}

void KsApplication::removeMainWindow(KsMainWindow* window)
{
    m_mainWindows.removeAll(window);
}

KsMainWindow* KsApplication::mainWindowFor(QWidget* widget) const
{
    if (widget) {
        for (KsMainWindow* window : m_mainWindows) {
            // isAncestorOf() stops at window borders, so a widget in a separate dialog is not
            // found here, even if a main window is the dialog's parent. The active window, then
            // the first one, is used instead.
            if (window == widget || window->isAncestorOf(widget))
                return window;
        }
    }
    for (KsMainWindow* window : m_mainWindows) {
        if (window->isActiveWindow())
            return window;
    }
    return mainWindow(-1);
}

KsAppModule* KsApplication::findModule(const QString& id) const
{
    for (KsMainWindow* window : m_mainWindows) {
        if (KsAppModule* module = window->findModule(id))
            return module;
    }
    return nullptr;
}

KsEditorEntry* KsApplication::editorEntry() const
{
    // Null both when no window has the module and when the module found does not implement
    // KsEditorEntry.
    return dynamic_cast<KsEditorEntry*>(findModule(QStringLiteral("EditorModuleID")));
}

QString KsApplication::firstModuleId(bool pluginLaunch, const QVariant& launchModule)
{
    bool ok = false;
    // The browser opens first just for a stored 1 in a normal launch. A missing value, text that
    // is no number, or another number such as 0 or 2 leads to the editor.
    const int stored = launchModule.isValid() ? launchModule.toInt(&ok) : 0;
    if (pluginLaunch || !ok || stored != 1)
        return QStringLiteral("EditorModuleID");
    return QStringLiteral("BrowserModuleID");
}

void KsApplication::fitWidgetToScreen(QWidget* widget, QWidget* reference, bool centre)
{
    if (!widget)
        return;
    QScreen* screen = screenFor(widget, reference);
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = widget->frameGeometry();
    // resize() takes the size without the window frame, so the frame's share is subtracted again.
    // A window of 800 x 600 with a frame of 816 x 639 has a border of 16 x 39; on an area 600 high
    // it is resized to a height of 561.
    const QSize border = frame.size() - widget->size();
    const int w = qMin(frame.width(), area.width());
    const int h = qMin(frame.height(), area.height());
    const int x = fitSpan(frame.x(), w, area.x(), area.width(), centre);
    const int y = fitSpan(frame.y(), h, area.y(), area.height(), centre);
    widget->resize(w - border.width(), h - border.height());
    widget->move(x, y);
}

void KsApplication::startup()
{
    // A step that throws is reported and the next one still runs, so later steps cannot count on
    // what an earlier one should have set up.
    runStep(&KsApplication::initialize);
    runStep(&KsApplication::createMainWindows);
    runStep(&KsApplication::startModules);
    runStep(&KsApplication::startServices);
}

void KsApplication::runStep(void (KsApplication::*step)())
{
    try {
        (this->*step)();
    } catch (const KsEx& ex) {
        reportStartupFailure(ex.message());
    } catch (const std::exception& ex) {
        reportStartupFailure(QString::fromLocal8Bit(ex.what()));
    } catch (...) {
        reportStartupFailure(QStringLiteral("Unknown error"));
    }
}

void KsApplication::reportStartupFailure(const QString& reason)
{
    // More than one step can fail; each failure logs its own message and queues its own box.
    m_startupSucceeded = false;
    const QString text = QStringLiteral("Startup failed:  %1").arg(reason);
    KsMessageLog::error(text);
    // Shown once the event loop runs, over the main window.
    QPointer<KsApplication> self(this);
    QTimer::singleShot(0, this, [self, text] {
        if (self)
            KsMessageBox::showError(self->mainWindow(-1), text.toHtmlEscaped(), QStringLiteral("Error"));
    });
}

void KsApplication::finish()
{
    if (m_finished)
        return;
    // Set before shutdown() so that a second call, even one made from within it, returns at once.
    // The clock stops next, so no tick reaches the windows while they are being taken down.
    m_finished = true;
    stopClock();
    try {
        shutdown();
    } catch (const KsEx& ex) {
        KsMessageLog::error(ex.message());
    } catch (const std::exception& ex) {
        KsMessageLog::error(QString::fromLocal8Bit(ex.what()));
    }
    ksTeardownProcess();
}

void KsApplication::requestQuit()
{
    if (m_quitRequested)
        return;
    m_quitRequested = true;
    // queryClose() may run code that adds or removes windows; looping over a copy keeps the
    // iteration valid. m_quitRequested is already set, so a second request during a question is
    // ignored, and a refusal clears it for a later try.
    const QList<KsMainWindow*> windows = m_mainWindows;
    for (KsMainWindow* window : windows) {
        if (!window->queryClose()) {
            m_quitRequested = false;
            return;
        }
    }
    // Posted rather than handled here, so the caller, such as a menu action, returns before the
    // windows go. Qt deletes the event, which therefore has to come from new.
    QCoreApplication::postEvent(this, new QEvent(kQuitEvent));
}

bool KsApplication::event(QEvent* event)
{
    if (event->type() != kQuitEvent)
        return QObject::event(event);
    // Inside a nested loop (a modal box, say) the frames that run it still
    // use the windows: the quit ends every loop, and the program finishes
    // once the outer loop has returned.
    if (QThread::currentThread()->loopLevel() <= 1)
        finish();
    QCoreApplication::quit();
    return true;
}

void KsApplication::startClock()
{
    if (!m_clock) {
        m_clock = new QTimer(this);
        // In milliseconds: fastTick() runs every 100 ms, and with kTicksPerClock at 5 the windows
        // and clockTick() follow every 500 ms.
        m_clock->setInterval(100);
        connect(m_clock, &QTimer::timeout, this, &KsApplication::fastTick);
    }
    m_clock->start();
}

void KsApplication::stopClock()
{
    if (m_clock)
        m_clock->stop();
}

void KsApplication::fastTick()
{
    emit fastClockTick();
    // Incremented before the test, so the first slow tick comes with the fifth fast one.
    // stopClock() does not reset the count.
    if (++m_fastTicks % kTicksPerClock != 0)
        return;
    const QList<KsMainWindow*> windows = m_mainWindows;
    for (KsMainWindow* window : windows)
        window->tick();
    emit clockTick();
    // Changes written through short-lived QSettings objects are checked
    // here: a failed save is reported once and tried again each tick.
    KsSettingsStore::save(windows.isEmpty() ? nullptr : windows.first());
}

namespace {

QList<KsApplication::PreferencePage>& pageList()
{
    // Built on first use, so a page can be registered before the globals of this file are
    // initialised.
    static QList<KsApplication::PreferencePage> pages;
    return pages;
}

} // namespace

void KsApplication::registerPreferencePage(const PreferencePage& page)
{
    pageList().append(page);
}

const QList<KsApplication::PreferencePage>& KsApplication::preferencePages()
{
    // This is the live list, not a copy: registering or clearing pages during a loop over it would
    // invalidate the loop.
    return pageList();
}

void KsApplication::clearPreferencePages()
{
    pageList().clear();
}

bool KsApplication::preferRawForExternalImages()
{
    return boolSetting("app/prefer_raw_for_external_images", true);
}

int KsApplication::scrollBarWidth()
{
    // The default equals the narrow width of KsAppearanceDlg, so OK with the box left unchecked
    // writes nothing on a fresh profile.
    return QSettings().value(QStringLiteral("app/scrollbar_w"), 20).toInt();
}

void KsApplication::setScrollBarWidth(int width)
{
    QSettings().setValue(QStringLiteral("app/scrollbar_w"), width);
    emit scrollbarWidthChanged();
}

bool KsApplication::mouseZoom()
{
    std::optional<bool>& kept = cached().mouseZoom;
    // Read from the settings once; a value written past setMouseZoom() goes unseen until
    // loadCachedSettings() or resetCaches().
    if (!kept)
        kept = boolSetting("app/mouse_zoom", true);
    return *kept;
}

void KsApplication::setMouseZoom(bool on)
{
    QSettings().setValue(QStringLiteral("app/mouse_zoom"), on);
    cached().mouseZoom = on;
}

bool KsApplication::openOriginalOnDoubleClick()
{
    return boolSetting("app/open_orig_on_dblclick", false);
}

bool KsApplication::shadowXmp()
{
    std::optional<bool>& kept = cached().shadowXmp;
    if (!kept)
        kept = boolSetting("app/shadow_xmp", false);
    return *kept;
}

void KsApplication::setShadowXmp(bool on)
{
    QSettings().setValue(QStringLiteral("app/shadow_xmp"), on);
    cached().shadowXmp = on;
    pushPreferences();
}

bool KsApplication::dngSidecars()
{
    std::optional<bool>& kept = cached().dngSidecars;
    if (!kept)
        kept = boolSetting("app/dng_sidecars", false);
    return *kept;
}

void KsApplication::setDngSidecars(bool on)
{
    QSettings().setValue(QStringLiteral("app/dng_sidecars"), on);
    cached().dngSidecars = on;
    pushPreferences();
}

void KsApplication::loadCachedSettings()
{
    cached().mouseZoom.reset();
    cached().shadowXmp.reset();
    cached().dngSidecars.reset();
    // With a push installed, this reads both metadata preferences afresh at once; mouse zoom waits
    // for its next use.
    pushPreferences();
}

void KsApplication::setPreferencePush(PreferencePush push)
{
    cached().push = std::move(push);
}

QString KsApplication::appDataDir()
{
    QString& kept = cached().appDataDir;
    if (!kept.isEmpty())
        return kept;
    QString dir = QSettings().value(QStringLiteral("app/app_data_dir")).toString();
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    dir = QDir::cleanPath(QDir::fromNativeSeparators(dir));
    // A failure throws before the path is kept, so the next call tries again.
    if (dir.isEmpty() || (!QFileInfo(dir).isDir() && !QDir().mkpath(dir)))
        throw KsEx(QStringLiteral("Unable to create the application data folder %1").arg(dir));
    kept = dir;
    return kept;
}

QString KsApplication::appDirPath()
{
    QString& kept = cached().appDirPath;
    if (kept.isEmpty())
        kept = QCoreApplication::applicationDirPath();
    return kept;
}

QStringList KsApplication::docSearchPaths()
{
    // A locale name such as "de_DE" is cut to "de".
    const QString language = QLocale().name().section(QLatin1Char('_'), 0, 0);
    QStringList found;
    QDir dir(appDirPath());
    // Searches the program's folder and up to four parents, nearest first, and at each level the
    // language folder before the general one. From /opt/sorvane/bin with "de" that is bin/doc/de,
    // bin/doc, then /opt/sorvane/doc/de and so on, until cdUp() fails at the root.
    for (int level = 0; level <= 4; ++level) {
        for (const QString& sub : {QStringLiteral("doc/") + language, QStringLiteral("doc")}) {
            const QString path = QDir::cleanPath(dir.filePath(sub));
            if (QFileInfo(path).isDir() && !found.contains(path))
                found << path;
        }
        if (!dir.cdUp())
            break;
    }
    return found;
}

void KsApplication::resetCaches()
{
    // This drops the installed push as well, so setPreferencePush() has to be called again before
    // preference changes are passed on.
    cached() = Cached();
}

namespace {
// Held outside Cached, so resetCaches() leaves it as it is.
bool g_pluginLaunch = false;
}

void KsApplication::setPluginLaunch(bool on)
{
    g_pluginLaunch = on;
}

bool KsApplication::pluginLaunch()
{
    return g_pluginLaunch;
}

QString KsApplication::applicationName()
{
    return QStringLiteral("Sorvane");
}

QString KsApplication::applicationVersion()
{
    return QStringLiteral(SORVANE_VERSION);
}

QString KsApplication::buildDate()
{
    return QStringLiteral(SORVANE_BUILD_DATE);
}
