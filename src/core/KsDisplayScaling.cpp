/*
 * Turns the geometry of one screen and the stored settings into a scale factor, and applies it to
 * lengths, sizes, rectangles and icon names. ksHighDpiMode classifies the screen and computes the
 * automatic factor; ksUiScaleFactor then chooses between that, the manual factor and 1. The
 * results are cached in one static ScalingState, which has no lock. Setting changes go to the
 * defaults record, and the cached mode and manual factor stay as first read until
 * ksResetDisplayScalingCache.
 */
#include "core/KsDisplayScaling.h"

#include "core/KsCoreDefaults.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {

// Two caches with separate flags: settingsRead covers the three settings, classComputed covers
// window, screenClass and autoFactor. window is only compared, never dereferenced, so a pointer to
// a destroyed window does no harm here.
struct ScalingState
{
    bool settingsRead = false;
    bool retinaEnabled = true;
    int mode = 1;
    float manualFactor = 2.0f;

    bool classComputed = false;
    const QObject* window = nullptr;
    int screenClass = 0;
    float autoFactor = 1.0f;

    KsMainWindowScreenHook hook;
};

ScalingState& state()
{
    static ScalingState s;
    return s;
}

// The settings are taken from the core's defaults record once; a change
// of the mode or the factor shows from the next run on, or when asked for
// again with reread.
void readSettings()
{
    ScalingState& s = state();
    if (s.settingsRead)
        return;
    const KsCoreDefaults defaults = ksCoreDefaults();
    s.retinaEnabled = defaults.retinaEnabled;
    s.mode = defaults.highDpiScalingMode;
    s.manualFactor = defaults.highDpiManualScaleFactor;
    s.settingsRead = true;
}

KsMainWindowScreen currentWindow()
{
    KsMainWindowScreen found;
    ScalingState& s = state();
    if (s.hook && s.hook(found))
        return found;
    // The hook may have filled in part of the struct before returning false, so it starts over.
    found = KsMainWindowScreen();
    // Without a GUI application there is no screen to ask. The geometry then stays empty, which
    // ksHighDpiMode puts in class 0.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            found.screenGeometry = screen->geometry();
    }
    return found;
}

} // namespace

void ksSetMainWindowScreenHook(KsMainWindowScreenHook hook)
{
    state().hook = std::move(hook);
    // The new hook may name another screen, so the class is worked out again at the next request.
    state().classComputed = false;
}

bool ksIsRetinaDisplay()
{
    return false;
}

bool ksRetinaEnabled()
{
    readSettings();
    return state().retinaEnabled;
}

void ksSetRetinaEnabled(bool enabled)
{
    readSettings();
    ksUpdateCoreDefaults([enabled](KsCoreDefaults& d) { d.retinaEnabled = enabled; });
    // The cached copy changes too, so this setting takes effect at once, unlike the mode and the
    // manual factor.
    state().retinaEnabled = enabled;
}

int ksHighDpiScalingMode(bool reread)
{
    // Reads the record without refreshing the cache; ksUiScaleFactor keeps to the cached mode.
    if (reread)
        return ksCoreDefaults().highDpiScalingMode;
    readSettings();
    return state().mode;
}

void ksSetHighDpiScalingMode(int mode)
{
    ksUpdateCoreDefaults([mode](KsCoreDefaults& d) { d.highDpiScalingMode = mode; });
}

float ksHighDpiManualScaleFactor(bool reread)
{
    if (reread)
        return ksCoreDefaults().highDpiManualScaleFactor;
    readSettings();
    return state().manualFactor;
}

void ksSetHighDpiManualScaleFactor(float factor)
{
    ksUpdateCoreDefaults([factor](KsCoreDefaults& d) { d.highDpiManualScaleFactor = factor; });
}

int ksHighDpiMode(bool force)
{
    ScalingState& s = state();
    const KsMainWindowScreen current = currentWindow();
    // The cache is keyed by the window alone: a change of geometry under the same window is
    // noticed only with force.
    if (!force && s.classComputed && current.window == s.window)
        return s.screenClass;
    s.window = current.window;
    s.classComputed = true;
    s.screenClass = 0;
    s.autoFactor = 1.0f;
    // Comparing the shorter and longer sides treats portrait and landscape alike. A 3840 x 2160
    // screen is class 2 with factor 2160 / 1200 = 1.8; at 1920 x 1080 it is class 0 with factor 1.
    const int shorter = qMin(current.screenGeometry.width(), current.screenGeometry.height());
    const int longer = qMax(current.screenGeometry.width(), current.screenGeometry.height());
    if (shorter >= 1300 && longer >= 2000) {
        s.screenClass = 2;
        s.autoFactor = float(shorter) / 1200.0f;
    }
    return s.screenClass;
}

// The result is always finite and above zero, which ksUnscaled needs for its division.
float ksUiScaleFactor()
{
    if (ksHighDpiMode(false) != 2)
        return 1.0f;
    switch (ksHighDpiScalingMode(false)) {
    case 1:
        return state().autoFactor;
    case 2: {
        // A factor edited by hand in the settings store may be unusable.
        const float factor = ksHighDpiManualScaleFactor(false);
        return std::isfinite(factor) && factor > 0.0f ? factor : 1.0f;
    }
    default:
        return 1.0f;
    }
}

int ksRoundToInt(float x)
{
    // Halves go upwards for negative values too: 2.5 gives 3 and -2.5 gives -2.
    return int(std::floor(x + 0.5f));
}

int ksScaled(int v)
{
    return ksRoundToInt(ksUiScaleFactor() * float(v));
}

float ksScaledF(float v)
{
    return ksUiScaleFactor() * v;
}

QSize ksScaledSize(const QSize& size)
{
    return QSize(ksScaled(size.width()), ksScaled(size.height()));
}

QRect ksScaledRect(const QRect& rect)
{
    // QRect's right and bottom are inclusive, and it is these corners that are scaled: at factor
    // 2, 0 to 9 becomes 0 to 18.
    return QRect(QPoint(ksScaled(rect.left()), ksScaled(rect.top())),
                 QPoint(ksScaled(rect.right()), ksScaled(rect.bottom())));
}

int ksUnscaled(int v)
{
    return ksRoundToInt(float(v) / ksUiScaleFactor());
}

QSize ksUnscaledSize(const QSize& size)
{
    return QSize(ksUnscaled(size.width()), ksUnscaled(size.height()));
}

QRect ksUnscaledRect(const QRect& rect)
{
    return QRect(QPoint(ksUnscaled(rect.left()), ksUnscaled(rect.top())),
                 QPoint(ksUnscaled(rect.right()), ksUnscaled(rect.bottom())));
}

QString ksIconPath(const QString& path, bool force2x)
{
    // In automatic mode 1.4 is passed once the shorter side exceeds 1680 pixels: 2160 gives 1.8
    // and qualifies, 1440 gives 1.2 and does not.
    const bool want2x = force2x || ksUiScaleFactor() > 1.4f
        || (ksHighDpiMode(false) == 1 && ksRetinaEnabled());
    if (!want2x)
        return path;
    QString candidate = path;
    candidate.replace(QLatin1String(".png"), QLatin1String("_2x.png"));
    return QFile::exists(candidate) ? candidate : path;
}

void ksResetDisplayScalingCache()
{
    ScalingState& s = state();
    s.settingsRead = false;
    s.classComputed = false;
    s.window = nullptr;
}
