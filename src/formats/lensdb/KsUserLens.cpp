/*
 * Keeps two process-wide lists of user lens records, one of chosen lenses and one of aliases, each
 * backed by a text file with fields parted by "|". A list is filled on first use, handed out by
 * reference, and written back whole through a temporary file. Each file has a section that guards
 * its loading, while the callers' work on the returned list relies on lensLock. Records are
 * compared with matches, which lets applyUserLenses move the user's choices to the front of the
 * candidate names.
 */
#include "formats/lensdb/KsUserLens.h"

#include "core/KsCriticalSection.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsReadWriteLock.h"
#include "formats/lensdb/KsLensDbDefaults.h"
#include "formats/metadata/KsMeta_aux.h"
#include "formats/metadata/KsMeta_tiff.h"
#include "io/KsFileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTextStream>

namespace {

QMutex g_folderLock;
QString g_folder;

bool isWild(const QString& field)
{
    return field == QLatin1String("*");
}

// One of the two lens files with its list.
struct LensFile
{
    const char* fileName;
    // Fields written per line and the least number a line must have to be read. With 4, the alias
    // is left out.
    int fields;
    const char* openError;
    const char* saveError;
    KsCriticalSection section;
    QList<KsUserLens> list;
    bool loaded = false;
};

LensFile& userLensFile()
{
    static LensFile file{"/user_lenses.txt", 4, "Unable to open user lens file '%1'",
                         "Unable to save user lenses to '%1'", {}, {}, false};
    return file;
}

LensFile& aliasFile()
{
    static LensFile file{"/lens_aliases.txt", 5, "Unable to open lens alias file '%1'",
                         "Unable to save lens aliases to '%1'", {}, {}, false};
    return file;
}

QString pathOf(const LensFile& file)
{
    return lensDataFolder() + QLatin1String(file.fileName);
}

QStringList fieldsOf(const KsUserLens& entry, int count)
{
    // This order is the column order of the files, and readLines takes the fields by the same
    // positions; change both together.
    QStringList fields{entry.make, entry.model, entry.serial, entry.lens, entry.alias};
    return fields.mid(0, count);
}

void readLines(LensFile& file, QFile& device)
{
    QTextStream in(&device);
    QString line;
    while (in.readLineInto(&line)) {
        const QStringList fields = line.split(QLatin1Char('|'));
        // Short lines are skipped and surplus fields ignored. A "|" inside a field is stored
        // escaped, so splitting before unescaping cuts only at real separators.
        if (fields.size() < file.fields)
            continue;
        KsUserLens entry(unescapeLensField(fields.at(0)), unescapeLensField(fields.at(1)),
                         unescapeLensField(fields.at(2)), unescapeLensField(fields.at(3)));
        if (file.fields >= 5)
            entry.alias = unescapeLensField(fields.at(4));
        file.list.append(entry);
    }
}

QList<KsUserLens>& load(LensFile& file)
{
    // The section covers only the loading. The reference is used after it is released, so the
    // caller needs lensLock to keep the list from changing meanwhile.
    KsCriticalSectionLocker locker(file.section);
    if (!file.loaded) {
        file.list.clear();
        const QString path = pathOf(file);
        QFile device(path);
        if (device.exists()) {
            if (device.open(QIODevice::ReadOnly | QIODevice::Text))
                readLines(file, device);
            else
                KsMessageLog::error(QString::fromLatin1(file.openError).arg(path));
        }
        // Set even when the file is missing or cannot be opened, so the error is logged once and
        // not at each use, until unloadLensLists clears the flag.
        file.loaded = true;
    }
    return file.list;
}

// Writes the list into a new file beside the old one and puts it in place,
// so that a failure leaves the old file as it was.
void writeList(const LensFile& file, const QString& path)
{
    const QFileInfo info(path);
    // The name is escaped so that its dots count as plain dots in the pattern.
    ksRemoveOrphanedTemporaries(info.absolutePath(), ksOwnTempPattern(QRegularExpression::escape(info.fileName() + QLatin1Char('.'))));
    const QString temp = ksCreateOwnTempFile(info.absolutePath(), info.fileName() + QLatin1Char('.'));
    QFile device(temp);
    bool written = device.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (written) {
        QTextStream out(&device);
        for (const KsUserLens& entry : file.list) {
            QStringList fields = fieldsOf(entry, file.fields);
            for (QString& field : fields)
                field = escapeLensField(field);
            out << fields.join(QLatin1Char('|')) << '\n';
        }
        // Text may still sit in the stream's buffer, so it is flushed before the status is read.
        // Closing can fail as well, hence the second look at the error, which keeps an earlier
        // failure.
        out.flush();
        written = out.status() == QTextStream::Ok && device.error() == QFile::NoError;
        device.close();
        written = written && device.error() == QFile::NoError;
    }
    if (!written) {
        QFile::remove(temp);
        throw KsEx(QStringLiteral("Unable to write %1").arg(temp));
    }
    ksSafeReplace(path, temp);
}

void save(LensFile& file)
{
    // Without this, a save before the first use or after unloadLensLists would write an empty list
    // over the file.
    load(file);
    const QString path = pathOf(file);
    try {
        writeList(file, path);
    } catch (const KsEx&) {
        KsMessageLog::error(QString::fromLatin1(file.saveError).arg(path));
    }
}

} // namespace

KsUserLens::KsUserLens(const QString& make_, const QString& model_, const QString& serial_, const QString& lens_,
                       const QString& alias_)
    : make(make_), model(model_), serial(serial_), lens(lens_), alias(alias_)
{
}

// Takes the camera from the image's metadata. A missing serial number becomes "*", which matches
// any serial; a model of "*" makes the record match nothing.
KsUserLens::KsUserLens(const KsMeta_tiff& tiff, const KsMeta_aux& aux, const QString& lens_, const QString& alias_)
    : make(tiff.displayMake(QStringLiteral("*"))),
      model(tiff.displayModel(QStringLiteral("*"))),
      serial(aux.SerialNumber.valueOr(QStringLiteral("*"))),
      lens(lens_),
      alias(alias_)
{
}

// A "*" counts on either side. Make "*", model "M1", serial "7" matches make "A", model "M1",
// serial "*" if the lenses agree, but two records that both have model "*" do not match.
bool KsUserLens::matches(const KsUserLens& other) const
{
    if (make != other.make && !isWild(make) && !isWild(other.make))
        return false;
    if (model != other.model || isWild(model) || isWild(other.model))
        return false;
    if (serial != other.serial && !isWild(serial) && !isWild(other.serial))
        return false;
    return lens.compare(other.lens, Qt::CaseInsensitive) == 0;
}

void KsUserLens::removeMatching(QList<KsUserLens>& list) const
{
    // Runs backwards so that a removal does not shift the positions still to be visited.
    for (int i = list.size() - 1; i >= 0; --i) {
        if (matches(list.at(i)))
            list.removeAt(i);
    }
}

KsReadWriteLock& lensLock()
{
    static KsReadWriteLock lock;
    return lock;
}

QString lensDataFolder()
{
    // The setting is copied under the mutex, so the fallbacks and the folder creation run without
    // holding it.
    QString folder;
    {
        QMutexLocker locker(&g_folderLock);
        folder = g_folder;
    }
    if (folder.isEmpty())
        folder = ksLensDbDefaults().appDataFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // File names are appended with their own leading "/", so trailing separators go:
    // "/data/lens//" becomes "/data/lens". The size test keeps a bare "/" from becoming empty.
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    QDir().mkpath(folder);
    return folder;
}

void setLensDataFolder(const QString& folder)
{
    QMutexLocker locker(&g_folderLock);
    g_folder = folder;
}

QString userLensesPath()
{
    return pathOf(userLensFile());
}

QString lensAliasesPath()
{
    return pathOf(aliasFile());
}

QList<KsUserLens>& loadUserLenses()
{
    return load(userLensFile());
}

QList<KsUserLens>& loadLensAliases()
{
    return load(aliasFile());
}

void saveUserLenses()
{
    save(userLensFile());
}

void saveLensAliases()
{
    save(aliasFile());
}

void unloadLensLists()
{
    for (LensFile* file : {&userLensFile(), &aliasFile()}) {
        KsCriticalSectionLocker locker(file->section);
        // The list object itself stays, so references handed out earlier remain valid but show an
        // empty list until the next load.
        file->list.clear();
        file->loaded = false;
    }
}

bool isKnownAlias(const QString& name)
{
    // Walks the shared list itself, not a copy, so no other thread may change it meanwhile.
    for (const KsUserLens& entry : loadLensAliases()) {
        if (entry.alias.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QStringList applyUserLenses(const KsMeta_tiff& tiff, const KsMeta_aux& aux, const QStringList& names,
                            bool& userResolved)
{
    userResolved = false;
    if (names.size() < 2)
        return names;
    // One probe for each candidate name, all with this image's camera, so that matches can test
    // camera and lens together.
    QList<KsUserLens> probes;
    for (const QString& name : names)
        probes.append(KsUserLens(tiff, aux, name));
    QStringList result;
    const QList<KsUserLens> entries = loadUserLenses();
    // The outer loop runs over the entries, so several matches come in file order and in the
    // entry's spelling. For names A, B, C and one entry for B, the result is B, A, C.
    for (const KsUserLens& entry : entries) {
        for (const KsUserLens& probe : probes) {
            if (entry.matches(probe)) {
                result.append(entry.lens);
                userResolved = true;
            }
        }
    }
    for (const QString& name : names) {
        if (!result.contains(name))
            result.append(name);
    }
    return result;
}

// The percent sign is escaped too, which makes the form reversible: the literal text "%7C" is
// written as "%257C" and reads back as "%7C", not as "|".
QString escapeLensField(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '%': result += QLatin1String("%25"); break;
        case '|': result += QLatin1String("%7C"); break;
        case '\n': result += QLatin1String("%0A"); break;
        case '\r': result += QLatin1String("%0D"); break;
        default: result += c;
        }
    }
    return result;
}

QString unescapeLensField(const QString& text)
{
    static const struct
    {
        const char* code;
        char c;
    } codes[] = {{"%25", '%'}, {"%7C", '|'}, {"%0A", '\n'}, {"%0D", '\r'}};
    QString result;
    result.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        bool decoded = false;
        for (const auto& code : codes) {
            // Near the end of the text mid gives fewer than three characters, which equal no code,
            // so a lone "%" is kept as it stands.
            if (text.mid(i, 3).compare(QLatin1String(code.code), Qt::CaseInsensitive) == 0) {
                result += QLatin1Char(code.c);
                // With the loop's own step this passes the whole code, so a decoded "%" is never
                // read again as the start of another.
                i += 2;
                decoded = true;
                break;
            }
        }
        if (!decoded)
            result += text.at(i);
    }
    return result;
}
