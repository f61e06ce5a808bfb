/*
 * Opens one QSettings store per application name and reads or writes a few fixed entries in them.
 * Each store is made on the first call of its accessor, which returns the same object from then
 * on. Single strings are read through readEntry, which supplies a fallback for a missing key. The
 * about texts are built anew on each call from the version stored at that moment.
 */
#include "bridge/protocol/KsbSettings.h"

#include <QSettings>

namespace {

const char kOrganisation[] = "Ardenfield";

QSettings* openStore(const char* application)
{
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, QLatin1String(kOrganisation),
                         QLatin1String(application));
}

QString readEntry(QSettings* store, const char* key, const char* fallback)
{
    // Picks up what another process has written since the last read; without it, value could
    // answer from an older copy in memory.
    store->sync();
    // The fallback stands in for a missing key only; an empty string that was stored comes back as
    // it is.
    return store->value(QLatin1String(key), QString::fromLatin1(fallback)).toString();
}

} // namespace

QSettings* ksbAppSettings()
{
    // The static pointer owns the store for the life of the process, so callers must not delete
    // it. No destructor runs to save pending values at exit, which is one more reason for writers
    // to sync.
    static QSettings* const store = openStore("Sorvane");
    return store;
}

QSettings* ksbHostLinkSettings()
{
    static QSettings* const store = openStore("Sorvane HostLink");
    return store;
}

QSettings* ksbHostLinkSettingsForPhotoshop()
{
    static QSettings* const store = openStore("Sorvane HostLink for Photoshop");
    return store;
}

QSettings* ksbHostLinkSettingsForAperture()
{
    static QSettings* const store = openStore("Sorvane HostLink for Aperture");
    return store;
}

QSettings* ksbHostLinkSettingsForLightroom()
{
    static QSettings* const store = openStore("Sorvane HostLink for Lightroom");
    return store;
}

QSettings* ksbHostLinkSettingsForExternalEditor()
{
    static QSettings* const store = openStore("Sorvane HostLink for External Editor");
    return store;
}

QSettings* ksbHostLinkSettingsForPhotoMechanic()
{
    static QSettings* const store = openStore("Sorvane HostLink for Photo Mechanic");
    return store;
}

QString ksbExePath()
{
    return readEntry(ksbAppSettings(), "exe_path", "");
}

QString ksbExeVersion()
{
    return readEntry(ksbAppSettings(), "exe_version", "0.0");
}

QString ksbAboutExePath()
{
    return readEntry(ksbHostLinkSettings(), "about_exe_path", "");
}

QString ksbMonExePath()
{
    return readEntry(ksbHostLinkSettings(), "mon_exe_path", "");
}

QString ksbHostLinkExeVersion()
{
    // The same key as in ksbExeVersion but in another store, so the two versions are independent.
    return readEntry(ksbHostLinkSettings(), "exe_version", "0.0");
}

QString ksbAboutText()
{
    return QStringLiteral("Sorvane ") + ksbExeVersion() + QStringLiteral(", a raw photo developer by Ardenfield\n\n")
           + QStringLiteral("https://ardenfield.example/sorvane\n\n")
           + QStringLiteral("Copyright (c) Ardenfield. All rights reserved.\n")
           + QStringLiteral("Sorvane is a trademark of Ardenfield.\n\n");
}

QString ksbAboutHtml()
{
    // arg applies to this first literal alone, before the parts are joined. The version is escaped
    // because a "<" in the stored text would otherwise be read as markup.
    return QStringLiteral("<p align=center><b>Sorvane Plug-In Support</b>&trade;<b>%1</b><br>")
               .arg(ksbHostLinkExeVersion().toHtmlEscaped())
           + QStringLiteral("</p>")
           + QStringLiteral("<p align=center>Ardenfield<br>https://ardenfield.example/sorvane</p>")
           + QStringLiteral("<p align=center>Copyright (c) Ardenfield. All rights reserved.<br>"
                            "Sorvane is a trademark of Ardenfield.</p>");
}

void ksbWriteExeEntries(const QString& path, const QString& version)
{
    QSettings* store = ksbAppSettings();
    store->setValue(QStringLiteral("exe_path"), path);
    store->setValue(QStringLiteral("exe_version"), version);
    // One sync after both values sends path and version out together.
    store->sync();
}

QStringList psFormatPluginFileExtensions()
{
    QSettings* store = ksbAppSettings();
    store->sync();
    // A missing key gives an invalid QVariant, which toStringList turns into an empty list; a
    // single stored string becomes a list of one.
    return store->value(QStringLiteral("ps_format_plugin/file_extensions")).toStringList();
}

void setPsFormatPluginFileExtensions(const QStringList& extensions)
{
    QSettings* store = ksbAppSettings();
    // Replaces the whole list, so adding one suffix means reading the list, extending it and
    // passing it back.
    store->setValue(QStringLiteral("ps_format_plugin/file_extensions"), extensions);
    store->sync();
}
