#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QObject;

// User-interface scaling for large high-resolution screens: the factor is
// decided from the screen of the first main window and three settings of
// the core's defaults record (KsCoreDefaults), and every pixel length of
// the widgets and reports goes through it.
// GUI thread only.

// What the application shell tells about its first main window: the
// window itself (null when there is none) and the geometry of its screen.
struct KsMainWindowScreen
{
    const QObject* window = nullptr;
    QRect screenGeometry;
};

// Installed by the application shell at start-up (ksInstallApplication); it returns false when
// there is no main window. Without a hook, or when it returns false, the
// primary screen is used.
using KsMainWindowScreenHook = std::function<bool(KsMainWindowScreen&)>;
void ksSetMainWindowScreenHook(KsMainWindowScreenHook hook);

bool ksIsRetinaDisplay();
bool ksRetinaEnabled();
void ksSetRetinaEnabled(bool enabled);
int ksHighDpiScalingMode(bool reread = false);
void ksSetHighDpiScalingMode(int mode);
float ksHighDpiManualScaleFactor(bool reread = false);
void ksSetHighDpiManualScaleFactor(float factor);

// The screen class: 0 ordinary, 1 Retina-class (never here), 2 high-DPI.
int ksHighDpiMode(bool force = false);
float ksUiScaleFactor();

int ksRoundToInt(float x);
int ksScaled(int v);
float ksScaledF(float v);
QSize ksScaledSize(const QSize& size);
QRect ksScaledRect(const QRect& rect);
int ksUnscaled(int v);
QSize ksUnscaledSize(const QSize& size);
QRect ksUnscaledRect(const QRect& rect);

// The icon file to use: its "_2x.png" variant on large factors when that exists.
QString ksIconPath(const QString& path, bool force2x = false);

// Forgets the cached settings and screen class so that they are taken from
// the defaults record again; for tests, which change the record within one
// process.
void ksResetDisplayScalingCache();
