#pragma once

#include <QString>
#include <QStringList>

class QSettings;

// The settings entries that cross between the main program and the
// plug-ins, and the stores that hold them. This is the one place that
// names those entries: the main program writes its executable's path and
// version at every start (ksbWriteExeEntries) and the format plug-in's
// suffix list from its preferences; the plug-ins read them.
//
// The stores are QSettings in native format and user scope (on Linux INI
// files under the user's configuration folder), opened on first use and
// kept for the process. The writer and the readers run in different
// processes, so every reader syncs its store before it reads and every
// writer syncs after writing. All callers of one process use one thread.

// Organisation "Ardenfield", application "Sorvane": the main program's
// own store.
QSettings* ksbAppSettings();
// Application "Sorvane HostLink": entries for auxiliary executables.
QSettings* ksbHostLinkSettings();
// The per-host stores "Sorvane HostLink for ...".
QSettings* ksbHostLinkSettingsForPhotoshop();
QSettings* ksbHostLinkSettingsForAperture();
QSettings* ksbHostLinkSettingsForLightroom();
QSettings* ksbHostLinkSettingsForExternalEditor();
QSettings* ksbHostLinkSettingsForPhotoMechanic();

// The main program's executable and version as it last recorded them;
// "" and "0.0" when it never ran.
QString ksbExePath();
QString ksbExeVersion();
// Executables for the plug-ins' "about" and "mon" launch modes and the
// HostLink version; nothing in the system writes them.
QString ksbAboutExePath();
QString ksbMonExePath();
QString ksbHostLinkExeVersion();

// The plug-ins' about text, plain and as HTML.
QString ksbAboutText();
QString ksbAboutHtml();

// Records the running main program's executable path and version.
void ksbWriteExeEntries(const QString& path, const QString& version);

// The file suffixes that the format plug-in opens; empty when none is
// stored. The setter syncs at once, so the plug-in sees the change.
QStringList psFormatPluginFileExtensions();
void setPsFormatPluginFileExtensions(const QStringList& extensions);
