#pragma once

#include "params/KsPreset.h"
#include "params/KsPresetType.h"

#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

class KsPresetManager;

// The process-wide store of presets of every kind. Built-in presets are
// preset files in the "presets" folder beside the program or one or two
// levels above it; user presets are preset files in the "presets" folder
// of the application data folder, named after the preset with the kind's
// extension. A kind's files are read when the kind is first asked about;
// files that cannot be read are logged and left out. Every write goes
// through a temporary file that is renamed into place, and a file is
// removed only after its replacement is written.
class KsPresetDatabase
{
    Q_DECLARE_TR_FUNCTIONS(KsPresetDatabase)
public:
    // Largest preset file read.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    static KsPresetDatabase& instance();

    // The folders; the application sets the user folder at start-up (an
    // empty one means the system's data location). Setting a folder makes
    // the database read its files again.
    static void setUserFolder(const QString& folder);
    static QString userFolder();
    static void setBuiltinFolder(const QString& folder);
    // The set folder, else the first "presets" folder found beside the
    // program or up to two levels above; empty when there is none.
    static QString builtinFolder();

    // Managers register their kind on construction.
    void registerManager(KsPresetManager* manager);
    void unregisterManager(KsPresetManager* manager);
    // Makes the kind's files known; the image kinds are always known.
    void registerKind(const KsPresetType& kind);
    bool findKind(const QString& kindName, KsPresetType& kind);

    // The preset of the kind with the name (built-in first); false when
    // there is none or the kind is unknown.
    bool find(const QString& kindName, const QString& name, KsRefPtr<KsPreset>& preset);
    QList<KsRefPtr<KsPreset>> presets(const QString& kindName);

    // Writes the preset as a user preset of the kind and puts it in place
    // of a user preset of the same name. Throws KsEx when the name is
    // empty or a built-in preset's, or the file cannot be written.
    void store(const KsPresetType& kind, const KsRefPtr<KsPreset>& preset);
    // Removes a user preset and its file; throws KsEx for a built-in one
    // or a file that cannot be removed. An unknown name does nothing.
    void remove(const QString& kindName, const QString& name);
    // Gives a user preset a new name, replacing a user preset of that
    // name: the new file is written before the old one is removed.
    void rename(const QString& kindName, const QString& oldName, const QString& newName);
    // Forgets what was read; the files are read again on the next use.
    void reload();

    // A preset file; throws KsEx naming the file when it is missing, too
    // large or not an XMP packet.
    static KsRefPtr<KsPreset> readPresetFile(const QString& path);
    // Writes a preset file through a temporary file in the same folder.
    static void writePresetFile(const KsPreset& preset, const QString& path);
    // The file name (without extension) of a user preset: the name with
    // every character but letters, digits, blanks, '_' and '-' encoded, so
    // that no name can leave the folder or clash with another.
    static QString fileStem(const QString& name);

private:
    struct Entry
    {
        KsRefPtr<KsPreset> preset;
        QString path;
    };
    struct Kind
    {
        KsPresetType type;
        bool loaded = false;
        QList<Entry> entries;
    };

    KsPresetDatabase();
    Kind* loadedKind(const QString& kindName);
    void loadFolder(Kind& kind, const QString& folder, bool builtin);
    static void recoverBackup(const QString& target);
    static void recoverBackups(const QString& folder, const QString& extension);
    static int indexOf(const Kind& kind, const QString& name, bool builtin);
    static QString userPath(const KsPresetType& kind, const QString& name);

    QMutex m_lock;
    QMap<QString, Kind> m_kinds;
    QList<KsPresetManager*> m_managers;
};
