/*
 * Keeps presets by kind and name, backed by files in a built-in and a user folder. A kind must be
 * registered before it can be found; its folders are read at the first access and again after
 * reload(), and lookups in between are served from memory. Storing and renaming write the new file
 * before they touch the entries, so a failed write throws with the list unchanged. Loading takes
 * g_folderLock while m_lock is held, so code holding g_folderLock must not ask for m_lock.
 */
#include "params/KsPresetDatabase.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsSystemError.h"
#include "io/KsFileUtils.h"
#include "params/KsPresetManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace {

QMutex g_folderLock;
QString g_userFolder;
QString g_builtinFolder;

const char* const FolderName = "presets";

bool isBuiltinEntry(const KsRefPtr<KsPreset>& preset)
{
    return preset->isBuiltin();
}

void removeFileIfPresent(const QString& path)
{
    QFileInfo info(path);
    // exists() follows links and is false for a dangling one, hence the second test. A file that
    // is already gone is no error.
    if ((info.exists() || info.isSymLink()) && !QFile::remove(path))
        throw KsEx(KsPresetDatabase::tr("Unable to remove preset file '%1'").arg(path));
}

const char kTemporaryLead[] = ".preset_tmp_";

// Temporaries of earlier versions, named without the writer's process id.
const QRegularExpression& earlierTemporaries()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.preset_tmp_[A-Za-z0-9]{6}$"));
    return pattern;
}

const QRegularExpression& orphanedTemporaries()
{
    // The lead is escaped because its dot would otherwise match any character.
    static const QRegularExpression pattern = ksOwnTempPattern(QRegularExpression::escape(kTemporaryLead));
    return pattern;
}

} // namespace

KsPresetDatabase::KsPresetDatabase()
{
    registerKind(ksRawPresetKind);
    registerKind(ksNonRawPresetKind);
}

KsPresetDatabase& KsPresetDatabase::instance()
{
    static KsPresetDatabase database;
    return database;
}

void KsPresetDatabase::setUserFolder(const QString& folder)
{
    {
        // The inner scope drops this lock before reload() takes m_lock; holding both here would
        // reverse the order used by loading and could deadlock.
        QMutexLocker lock(&g_folderLock);
        g_userFolder = folder;
    }
    instance().reload();
}

QString KsPresetDatabase::userFolder()
{
    QMutexLocker lock(&g_folderLock);
    if (!g_userFolder.isEmpty())
        return g_userFolder;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/')
           + QLatin1String(FolderName);
}

void KsPresetDatabase::setBuiltinFolder(const QString& folder)
{
    {
        QMutexLocker lock(&g_folderLock);
        g_builtinFolder = folder;
    }
    instance().reload();
}

QString KsPresetDatabase::builtinFolder()
{
    {
        QMutexLocker lock(&g_folderLock);
        if (!g_builtinFolder.isEmpty())
            return g_builtinFolder;
    }
    const QString program = QCoreApplication::applicationDirPath();
    if (program.isEmpty())
        return QString();
    // The first existing folder wins: for a program in /opt/app/bin these are
    // /opt/app/bin/presets, /opt/app/presets and /opt/presets.
    for (const char* up : {"", "/..", "/../.."}) {
        const QString folder = QDir::cleanPath(program + QLatin1String(up) + QLatin1Char('/') + QLatin1String(FolderName));
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return QString();
}

void KsPresetDatabase::registerManager(KsPresetManager* manager)
{
    // Called before locking, because registerKind takes m_lock itself.
    registerKind(manager->presetType());
    QMutexLocker lock(&m_lock);
    if (!m_managers.contains(manager))
        m_managers.append(manager);
}

void KsPresetDatabase::unregisterManager(KsPresetManager* manager)
{
    QMutexLocker lock(&m_lock);
    m_managers.removeAll(manager);
}

void KsPresetDatabase::registerKind(const KsPresetType& kind)
{
    QMutexLocker lock(&m_lock);
    // The first registration stays; inserting again would replace the loaded entries with an empty
    // list.
    if (kind.kind().isEmpty() || m_kinds.contains(kind.kind()))
        return;
    Kind entry;
    entry.type = kind;
    m_kinds.insert(kind.kind(), entry);
}

bool KsPresetDatabase::findKind(const QString& kindName, KsPresetType& kind)
{
    QMutexLocker lock(&m_lock);
    auto it = m_kinds.constFind(kindName);
    if (it == m_kinds.constEnd())
        return false;
    kind = it->type;
    return true;
}

void KsPresetDatabase::reload()
{
    QMutexLocker lock(&m_lock);
    for (Kind& kind : m_kinds) {
        // Only marks the kind for reading at its next access. Presets that callers still hold live
        // on through their counted pointers.
        kind.loaded = false;
        kind.entries.clear();
    }
}

// "Film 1.5" becomes "Film 1%2E5", and "A/B" becomes "A%2FB".
QString KsPresetDatabase::fileStem(const QString& name)
{
    // Percent-encoding everything else, '.', '%' and '/' included, keeps
    // the stem a single, reversible path component.
    return QString::fromLatin1(name.toUtf8().toPercentEncoding(" _-", ".~"));
}

QString KsPresetDatabase::userPath(const KsPresetType& kind, const QString& name)
{
    return userFolder() + QLatin1Char('/') + fileStem(name) + QLatin1Char('.') + kind.extension();
}

KsRefPtr<KsPreset> KsPresetDatabase::readPresetFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw KsEx(tr("Unable to open preset file '%1': %2").arg(path, file.errorString()));
    if (file.size() > MaxFileSize)
        throw KsEx(tr("Preset file '%1' is too large").arg(path));
    // Asks for one byte more than the limit, so a file that grew after the size check is refused
    // rather than cut short.
    const QByteArray bytes = file.read(MaxFileSize + 1);
    if (bytes.size() > MaxFileSize)
        throw KsEx(tr("Preset file '%1' is too large").arg(path));
    KsRefPtr<KsPreset> preset = KsPreset::create();
    try {
        preset->fromPacket(bytes);
    } catch (const KsEx& e) {
        throw KsEx(tr("Error reading preset file '%1': %2").arg(path, e.message()));
    }
    // A packet without a name gets it from the file name by undoing fileStem: "Film 1%2E5" gives
    // "Film 1.5".
    if (preset->name().isEmpty())
        preset->setName(QUrl::fromPercentEncoding(QFileInfo(path).completeBaseName().toLatin1()));
    return preset;
}

void KsPresetDatabase::writePresetFile(const KsPreset& preset, const QString& path)
{
    // Serialised before anything on disk is touched, so a failure here leaves the folder alone.
    const QByteArray bytes = preset.toPacket();
    const QFileInfo target(path);
    if (target.isDir())
        throw KsEx(tr("Unable to write preset file '%1': a folder has its name").arg(path));
    ksMakePath(target.absolutePath());
    // A backup left by an interrupted replace is dealt with before this write starts a replace of
    // its own.
    recoverBackup(target.absoluteFilePath());
    ksRemoveStaleTemporaries(target.absolutePath(), earlierTemporaries());
    ksRemoveOrphanedTemporaries(target.absolutePath(), orphanedTemporaries());
    // The temporary name has no preset extension, so a file left by a
    // crash is never read as a preset.
    const QString temp = ksCreateOwnTempFile(target.absolutePath(), QLatin1String(kTemporaryLead));
    if (const int error = ksWriteFileData(temp, bytes)) {
        QFile::remove(temp);
        throw KsEx(tr("Unable to write preset file '%1': %2").arg(path, ksErrorText(error)));
    }
    // The new data reaches the target only here, when the temporary is completely written; a
    // failed write ends above.
    ksSafeReplace(target.absoluteFilePath(), temp);
}

// A backup holds the preset its target's name is made of; a preset of
// another name that merely looks like a backup is not one.
void KsPresetDatabase::recoverBackup(const QString& target)
{
    // For the target stem "Film", a file "Film_backup01" that holds the name "Film" is accepted.
    // One that holds the name "Film_backup01" is a preset in its own right and is refused, as is
    // an unreadable file.
    const QString stem = QFileInfo(target).completeBaseName();
    ksRecoverBackup(target, [&stem](const QString& backup) {
        try {
            return fileStem(readPresetFile(backup)->name()) == stem;
        } catch (const KsEx&) {
            return false;
        }
    });
}

// Puts back the presets whose writers died between moving the old file
// to a backup and the new one into place, before the folder is read.
void KsPresetDatabase::recoverBackups(const QString& folder, const QString& extension)
{
    const QRegularExpression backupName(QStringLiteral("^(.+)_backup\\d\\d\\.%1$")
                                            .arg(QRegularExpression::escape(extension)));
    const QDir dir(folder);
    // The wildcard lets any two characters through; the expression then insists on digits and
    // captures the target's stem, so "Film_backup07" leads to "Film".
    for (const QString& fileName : dir.entryList({QStringLiteral("*_backup??.") + extension}, QDir::Files)) {
        const QRegularExpressionMatch match = backupName.match(fileName);
        if (match.hasMatch())
            recoverBackup(dir.absoluteFilePath(match.captured(1) + QLatin1Char('.') + extension));
    }
}

void KsPresetDatabase::loadFolder(Kind& kind, const QString& folder, bool builtin)
{
    if (folder.isEmpty())
        return;
    if (!builtin)
        recoverBackups(folder, kind.type.extension());
    const QDir dir(folder);
    // Sorting by file name settles which of two user files with the same preset name is kept: the
    // first.
    const QStringList files = dir.entryList({QStringLiteral("*.") + kind.type.extension()}, QDir::Files, QDir::Name);
    for (const QString& fileName : files) {
        const QString path = dir.absoluteFilePath(fileName);
        try {
            KsRefPtr<KsPreset> preset = readPresetFile(path);
            if (preset->kind().isEmpty())
                preset->setKind(kind.type.kind());
            // Thrown to the handler below, which logs it and goes on, so one bad file does not
            // hide the others.
            if (preset->kind() != kind.type.kind())
                throw KsEx(tr("Preset file '%1' has the wrong type (%2)").arg(path, preset->kind()));
            preset->setBuiltin(builtin);
            // Both halves are searched, so a user file can't take the name of a built-in preset
            // either.
            if (indexOf(kind, preset->name(), true) >= 0 || indexOf(kind, preset->name(), false) >= 0) {
                KsMessageLog::warning(tr("Preset file '%1' repeats the preset name '%2'; left out")
                                          .arg(path, preset->name()));
                continue;
            }
            kind.entries.append({preset, path});
        } catch (const KsEx& e) {
            KsMessageLog::warning(e.message());
        }
    }
}

KsPresetDatabase::Kind* KsPresetDatabase::loadedKind(const QString& kindName)
{
    auto it = m_kinds.find(kindName);
    if (it == m_kinds.end())
        return nullptr;
    if (!it->loaded) {
        // Set ahead of the reads: should one throw, the entries gathered so far stay and the
        // folders are not read again until reload().
        it->loaded = true;
        // Built-in presets go first, since the duplicate check in loadFolder favours what is
        // already listed.
        loadFolder(*it, builtinFolder(), true);
        loadFolder(*it, userFolder(), false);
    }
    return &*it;
}

int KsPresetDatabase::indexOf(const Kind& kind, const QString& name, bool builtin)
{
    for (int i = 0; i < kind.entries.size(); ++i) {
        const Entry& e = kind.entries.at(i);
        if (isBuiltinEntry(e.preset) == builtin && e.preset->name() == name)
            return i;
    }
    return -1;
}

bool KsPresetDatabase::find(const QString& kindName, const QString& name, KsRefPtr<KsPreset>& preset)
{
    QMutexLocker lock(&m_lock);
    Kind* kind = loadedKind(kindName);
    if (!kind)
        return false;
    int i = indexOf(*kind, name, true);
    if (i < 0)
        i = indexOf(*kind, name, false);
    // The caller's pointer is left untouched when nothing is found.
    if (i < 0)
        return false;
    preset = kind->entries.at(i).preset;
    return true;
}

QList<KsRefPtr<KsPreset>> KsPresetDatabase::presets(const QString& kindName)
{
    QMutexLocker lock(&m_lock);
    QList<KsRefPtr<KsPreset>> result;
    // An unknown kind gives an empty list.
    if (Kind* kind = loadedKind(kindName)) {
        for (const Entry& e : kind->entries)
            result.append(e.preset);
    }
    return result;
}

void KsPresetDatabase::store(const KsPresetType& type, const KsRefPtr<KsPreset>& preset)
{
    registerKind(type);
    QMutexLocker lock(&m_lock);
    // Loads the folders if needed, so that the name checks below also cover presets so far only on
    // disk.
    Kind* kind = loadedKind(type.kind());
    const QString name = preset->name();
    if (name.isEmpty())
        throw KsEx(tr("A preset needs a name"));
    if (indexOf(*kind, name, true) >= 0)
        throw KsEx(tr("The name '%1' conflicts with a builtin preset.  Please choose another name.").arg(name));
    // Set before writing, because the packet carries the kind. The caller's own object is changed
    // and becomes the entry; it is not copied.
    preset->setKind(type.kind());
    preset->setBuiltin(false);
    const QString path = userPath(type, name);
    writePresetFile(*preset, path);
    const int old = indexOf(*kind, name, false);
    if (old < 0) {
        kind->entries.append({preset, path});
        return;
    }
    const QString oldPath = kind->entries.at(old).path;
    // Replaced in place, so the preset keeps its position in the list.
    kind->entries[old] = {preset, path};
    // The paths differ when the old file was not named after its preset: "x" holding "Film" is
    // superseded by "Film" and would repeat the name at the next load. When they are equal, the
    // file is the one just written and must stay.
    if (QFileInfo(oldPath) != QFileInfo(path))
        removeFileIfPresent(oldPath);
}

void KsPresetDatabase::remove(const QString& kindName, const QString& name)
{
    QMutexLocker lock(&m_lock);
    Kind* kind = loadedKind(kindName);
    if (!kind)
        return;
    if (indexOf(*kind, name, true) >= 0)
        throw KsEx(tr("Builtin presets cannot be removed."));
    const int i = indexOf(*kind, name, false);
    if (i < 0)
        return;
    // The file goes first; if that throws, the entry remains and the preset can still be found.
    removeFileIfPresent(kind->entries.at(i).path);
    kind->entries.removeAt(i);
}

void KsPresetDatabase::rename(const QString& kindName, const QString& oldName, const QString& newName)
{
    QMutexLocker lock(&m_lock);
    Kind* kind = loadedKind(kindName);
    // Only user presets are searched, so a built-in name is reported as missing. An unknown kind
    // also ends in -1, which makes the pointer valid past the next check.
    const int from = kind ? indexOf(*kind, oldName, false) : -1;
    if (from < 0)
        throw KsEx(tr("No such preset '%1'").arg(oldName));
    if (newName.isEmpty())
        throw KsEx(tr("A preset needs a name"));
    if (indexOf(*kind, newName, true) >= 0)
        throw KsEx(tr("The name '%1' conflicts with a builtin preset.  Please choose another name.").arg(newName));
    if (oldName == newName)
        return;
    // A copy, not a reference, because the list is changed below while the old path is still
    // needed.
    const Entry old = kind->entries.at(from);
    // Holders of the old preset go on reading it unchanged; the clone keeps its id and body.
    KsRefPtr<KsPreset> renamed = old.preset->clone();
    renamed->setName(newName);
    const QString path = userPath(kind->type, newName);
    writePresetFile(*renamed, path);

    // The renamed preset is in place on disk; now the entries follow, and
    // the files it replaces go last.
    QStringList obsolete;
    // Renaming onto another user preset replaces that one.
    const int replaced = indexOf(*kind, newName, false);
    if (replaced >= 0) {
        obsolete << kind->entries.at(replaced).path;
        kind->entries.removeAt(replaced);
    }
    // Looked up again, since the removal may have shifted it: with the old entry at 3 and the
    // replaced one at 1, it is now at 2.
    const int at = indexOf(*kind, oldName, false);
    kind->entries[at] = {renamed, path};
    obsolete << old.path;
    for (const QString& file : obsolete) {
        // The replaced preset's file usually has the very path just written, and deleting it would
        // lose the renamed preset.
        if (QFileInfo(file) != QFileInfo(path))
            removeFileIfPresent(file);
    }
}
