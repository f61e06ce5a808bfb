/*
 * Stores named items as single files in one folder, each holding a magic word, a description and a
 * payload, the last two preceded by their lengths. The item's name lives only in the file name,
 * through encodeName and decodeName, so listing a folder needs no index. New contents go to a
 * temporary in the same folder and then replace the target, and leftovers are cleared before each
 * such write. Export, import and copy drive the installed dialogs and take the store's own read or
 * write lock around their copying.
 */
#include "io/KsBlobManager.h"

#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "io/KsBlobDialogs.h"
#include "io/KsFileDevice.h"
#include "io/KsFileStream.h"
#include "io/KsFileUtils.h"
#include "io/KsIoDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

// Longest encoded base name; with the extension it stays well inside the
// 255 bytes a file name may hold.
constexpr int kMaxBaseName = 200;

// The folder a choice starts in: the one chosen last, else the home
// folder.
QString startFolder(const QString& last)
{
    return last.isEmpty() ? QDir::homePath() : last;
}

// The dot and the percent sign are not plain: a percent sign can then only start an escape, and
// the first dot of an item's file name begins the extension. The null byte is tested apart because
// strchr would find the terminator and accept it.
bool isPlain(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c != '\0' && std::strchr(" _-+,()[]!#&'=@~;", c) != nullptr;
}

// Takes upper-case digits alone, the form encodeName writes.
int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

QString boxTr(const char* text)
{
    return QCoreApplication::translate("KsMessageBox", text);
}

QString listTr(const char* text)
{
    return QCoreApplication::translate("KsCheckListBox", text);
}

// The operations with boxes call this first, so it throws before a lock is taken or a file
// touched.
KsBlobDialogs* dialogs()
{
    KsBlobDialogs* d = KsBlobDialogs::installed();
    if (!d)
        throw KsEx(QStringLiteral("KsBlobManager: no dialogs are installed"));
    return d;
}

QStringList descriptions(const QList<KsBlobInfo>& items)
{
    QStringList out;
    for (const KsBlobInfo& item : items)
        out << item.description;
    return out;
}

QString errorList(const QString& head, const QStringList& errors)
{
    QString text = head + QStringLiteral("<ul>");
    // Paths go into HTML here, so a "<" or "&" in one must be escaped.
    for (const QString& e : errors)
        text += QStringLiteral("<li>%1</li>").arg(e.toHtmlEscaped());
    return text + QStringLiteral("</ul>");
}

QString copyError(const QString& source, const QString& target)
{
    return tr("Failed to copy %1 to %2").arg(source, target);
}

// Opens an item file and checks its magic word.
void openItem(KsFileStream& stream, const QString& path)
{
    stream.open(path, KsFileDevice::ReadOnly | KsFileDevice::Untranslated);
    stream.setByteOrder(1);
    if (stream.getUInt32() != KsBlobManager::Magic)
        throw KsEx(QStringLiteral("KsBlobManager: Invalid header for '%1'").arg(path));
}

// Reads a length word and checks it against what the file still holds,
// so a damaged or hostile file never makes us allocate what it lacks.
uint32_t getLength(KsFileStream& stream, const QString& path)
{
    const int64_t fileSize = QFileInfo(path).size();
    const uint32_t length = stream.getUInt32();
    // In a 100-byte file whose first length word ends at byte 8, 92 bytes remain: a length of 92
    // passes and 93 throws. The comparison is in 64 bits, so a length of 2^31 or more does not
    // turn negative.
    const int64_t remaining = fileSize - stream.tell();
    if (int64_t(length) > remaining)
        throw KsEx(QStringLiteral("KsBlobManager: Length %1 beyond the end of '%2'").arg(length).arg(path));
    return length;
}

} // namespace

KsBlobManager::KsBlobManager(const QString& directory, const QString& extension)
    : m_directory(directory)
    , m_extension(extension)
{
    // A lone "/" is kept, as chopping it would leave an empty path.
    while (m_directory.size() > 1 && m_directory.endsWith(QLatin1Char('/')))
        m_directory.chop(1);
    createDirectory();
}

KsBlobManager::~KsBlobManager() = default;

void KsBlobManager::createDirectory()
{
    if (!ksTryMakePath(m_directory))
        throw KsEx(QStringLiteral("Unable to create directory '%1'").arg(m_directory));
}

// Works on the UTF-8 bytes, so "a/b.c" becomes "a%2Fb%2Ec" and "é" becomes "%C3%A9". The result is
// pure ASCII and holds no path separator.
QString KsBlobManager::encodeName(const QString& name)
{
    QString out;
    for (char c : name.toUtf8()) {
        if (isPlain(c))
            out += QLatin1Char(c);
        else
            out += QStringLiteral("%%1").arg(uchar(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString KsBlobManager::decodeName(const QString& baseName)
{
    QByteArray bytes;
    for (int i = 0; i < baseName.size(); ++i) {
        const QChar c = baseName[i];
        if (c == QLatin1Char('%') && i + 2 < baseName.size() && hexValue(baseName[i + 1]) >= 0
            && hexValue(baseName[i + 2]) >= 0) {
            bytes += char(hexValue(baseName[i + 1]) * 16 + hexValue(baseName[i + 2]));
            i += 2;
        } else if (c.unicode() < 0x80) {
            bytes += char(c.unicode());
        } else {
            return QString();
        }
    }
    const QString name = QString::fromUtf8(bytes);
    // Encoding the name again accepts one spelling per item: "%41" decodes to "A", which encodes
    // as "A", so such a file is not listed. Broken escapes and invalid UTF-8 fail the same test.
    return !name.isEmpty() && encodeName(name) == baseName ? name : QString();
}

QString KsBlobManager::fileNameOf(const QString& name) const
{
    if (name.isEmpty())
        throw KsEx(QStringLiteral("KsBlobManager: An item needs a name"));
    const QString base = encodeName(name);
    // Counts encoded characters, which are bytes here: "é" takes six, so a name of 33 of them
    // (198) fits and one of 34 (204) throws.
    if (base.size() > kMaxBaseName)
        throw KsEx(QStringLiteral("KsBlobManager: Item name too long: '%1'").arg(name));
    return base + QLatin1Char('.') + m_extension;
}

QString KsBlobManager::blobPath(const QString& name) const
{
    return m_directory + QLatin1Char('/') + fileNameOf(name);
}

// The temporaries of this store's writes and imports.
const QRegularExpression& KsBlobManager::temporaryPattern()
{
    // Matches ".Plan.new-a1B2c3" and ".import-a1B2c3". No item file can match, since an encoded
    // name never starts with a dot.
    static const QRegularExpression pattern(QStringLiteral("^\\.(.+\\.new|import)-[A-Za-z0-9]{6}$"));
    return pattern;
}

const QRegularExpression& KsBlobManager::orphanPattern()
{
    static const QRegularExpression pattern = ksOwnTempPattern(QStringLiteral("\\.(?:.+\\.new|import)-"));
    return pattern;
}

void KsBlobManager::removeDeadTemporaries() const
{
    ksRemoveStaleTemporaries(m_directory, temporaryPattern());
    ksRemoveOrphanedTemporaries(m_directory, orphanPattern());
}

// Puts back or removes the backups of an item file that earlier versions
// left beside it. A backup is an item file of the item's description;
// while the item is missing, any readable item file under a backup name
// of it.
void KsBlobManager::recoverItem(const QString& path) const
{
    // Stays null while the item is missing, which lets the callback below accept every backup it
    // can read.
    QString description;
    try {
        if (QFileInfo::exists(path))
            description = readInfo(path, QString()).description;
    } catch (...) {
        description = QStringLiteral("\n"); // an unreadable item keeps its backups
    }
    ksRecoverBackup(path, [&](const QString& backup) {
        try {
            const QString own = readInfo(backup, QString()).description;
            return description.isNull() || own == description;
        } catch (...) {
            return false;
        }
    });
}

// The items of the store's own folder whose backups are beside them.
void KsBlobManager::recoverItems() const
{
    const QRegularExpression backupName(
        QStringLiteral("^(.+)_backup\\d\\d\\.%1$").arg(QRegularExpression::escape(m_extension)));
    const QStringList names = QDir(m_directory).entryList({QStringLiteral("*_backup??.") + m_extension}, QDir::Files);
    for (const QString& fileName : names) {
        const QRegularExpressionMatch match = backupName.match(fileName);
        if (match.hasMatch())
            recoverItem(m_directory + QLatin1Char('/') + match.captured(1) + QLatin1Char('.') + m_extension);
    }
}

// Takes no lock itself; copyFromOther holds the write lock around it. A description of 3 bytes and
// a payload of 10 make a file of 4 + 4 + 3 + 4 + 10 = 25 bytes.
void KsBlobManager::write(const QString& name, const QString& description, const QByteArray& payload)
{
    const QString target = blobPath(name);
    recoverItem(target);
    removeDeadTemporaries();
    const QString temp = ksCreateOwnTempFile(m_directory, QStringLiteral(".") + encodeName(name) + QStringLiteral(".new-"));
    try {
        KsFileStream stream;
        stream.open(temp, KsFileDevice::WriteOnly | KsFileDevice::Create | KsFileDevice::Truncate
                              | KsFileDevice::Untranslated);
        stream.setByteOrder(1);
        const QByteArray text = description.toUtf8();
        stream.putUInt32(Magic);
        stream.putUInt32(uint32_t(text.size()));
        stream.write(text.constData(), uint32_t(text.size()));
        stream.putUInt32(uint32_t(payload.size()));
        stream.write(payload.constData(), uint32_t(payload.size()));
        // Closed inside the try, so an exception here also removes the temporary and the target is
        // left alone.
        stream.close();
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    ksSafeReplace(target, temp);
}

// Returns an empty array for a missing item and for an empty payload alike, so a caller that must
// tell them apart checks the file first. copyFromOther calls this with the write lock held, so the
// lock must let its holder read too.
QByteArray KsBlobManager::read(const QString& name)
{
    KsReadLocker locker(this);
    const QString path = blobPath(name);
    recoverItem(path);
    if (!QFileInfo::exists(path))
        return QByteArray();
    KsFileStream stream;
    openItem(stream, path);
    const uint32_t n = getLength(stream, path);
    stream.seek(stream.tell() + n);
    const uint32_t m = getLength(stream, path);
    QByteArray payload(int(m), Qt::Uninitialized);
    stream.read(payload.data(), m);
    return payload;
}

void KsBlobManager::remove(const QString& name)
{
    KsWriteLocker locker(this);
    ksRemoveFile(blobPath(name));
}

// The name is passed through untouched and the payload is never loaded; callers after the
// description alone pass an empty name.
KsBlobInfo KsBlobManager::readInfo(const QString& path, const QString& name) const
{
    KsFileStream stream;
    openItem(stream, path);
    const uint32_t n = getLength(stream, path);
    QByteArray text(int(n), Qt::Uninitialized);
    stream.read(text.data(), n);
    getLength(stream, path); // the payload must fit too
    return KsBlobInfo{name, QString::fromUtf8(text)};
}

QList<KsBlobInfo> KsBlobManager::list(const QString& folder) const
{
    QList<KsBlobInfo> items;
    // Only the store's own folder is repaired; any other folder, such as one listed for import, is
    // left as it is.
    if (ksSameDir(folder, m_directory))
        recoverItems();
    const QString suffix = QLatin1Char('.') + m_extension;
    const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("*") + suffix});
    for (const QFileInfo& entry : entries) {
        const QString name = decodeName(entry.fileName().chopped(suffix.size()));
        if (name.isEmpty())
            continue; // not a file this store writes
        try {
            // Follows a symbolic link to its target, while the name still comes from the link.
            items << readInfo(entry.canonicalFilePath(), name);
        } catch (...) {
            // Unreadable items are left out without a message.
        }
    }
    return items;
}

// Copies a file into the store through a temporary file beside the
// target, so a failed copy leaves the old item as it was.
void KsBlobManager::copyIntoStore(const QString& source, const QString& target) const
{
    removeDeadTemporaries();
    const QString temp = ksCreateOwnTempFile(m_directory, QStringLiteral(".import-"));
    // QFile::copy refuses an existing target, so the file that reserved the name has to go first.
    QFile::remove(temp);
    if (!QFile::copy(source, temp))
        throw KsEx(copyError(source, target));
    ksSafeReplace(target, temp);
}

void KsBlobManager::exportItems(const QString& noun)
{
    KsBlobDialogs* d = dialogs();
    QStringList errors;
    {
        // Held from the listing to the last copy, boxes included, so remove cannot take away a
        // checked item in between.
        KsReadLocker locker(this);
        const QList<KsBlobInfo> items = list(m_directory);
        if (items.isEmpty()) {
            d->showInformation(tr("There are no items to export."), boxTr("Information"));
            return;
        }
        QList<int> checked;
        if (!d->checkItems(tr("Export %1").arg(noun), tr("Select %1 to export:").arg(noun), descriptions(items), false,
                           480, listTr("OK"), listTr("Cancel"), checked)
            || checked.isEmpty())
            return;
        const QString start = startFolder(ksIoDefaults().blobExportFolder);
        const QString folder = d->chooseFolder(tr("Choose destination folder"), start);
        if (folder.isEmpty())
            return;
        ksUpdateIoDefaults([&folder](KsIoDefaults& r) { r.blobExportFolder = folder; });
        for (int row : checked) {
            const QString source = blobPath(items[row].name);
            const QString target = folder + QLatin1Char('/') + fileNameOf(items[row].name);
            // A file of that name already in the folder is not overwritten; it counts as an error.
            if (!QFile::copy(source, target))
                errors << copyError(source, target);
        }
    }
    if (!errors.isEmpty())
        d->showError(errorList(tr("One or more errors occured during export: "), errors), boxTr("Error"));
}

// Folder and items are chosen before the write lock is taken; only the overwrite questions and the
// copies run under it. A refused overwrite skips that item without counting as an error.
void KsBlobManager::importItems(const QString& noun)
{
    KsBlobDialogs* d = dialogs();
    const QString start = startFolder(ksIoDefaults().blobImportFolder);
    const QString folder = d->chooseFolder(tr("Choose source folder"), start);
    if (folder.isEmpty())
        return;
    ksUpdateIoDefaults([&folder](KsIoDefaults& r) { r.blobImportFolder = folder; });
    const QList<KsBlobInfo> items = list(folder);
    if (items.isEmpty()) {
        d->showInformation(tr("There are no %1 to import in the selected folder").arg(noun), boxTr("Information"));
        return;
    }
    QList<int> checked;
    if (!d->checkItems(tr("Import %1").arg(noun), tr("Select %1 to import:").arg(noun), descriptions(items), true, 480,
                       listTr("OK"), listTr("Cancel"), checked)
        || checked.isEmpty())
        return;
    QStringList errors;
    {
        KsWriteLocker locker(this);
        for (int row : checked) {
            // Encoding the listed name gives back the file's base name, because decodeName accepts
            // nothing else.
            const QString source = folder + QLatin1Char('/') + fileNameOf(items[row].name);
            const QString target = blobPath(items[row].name);
            if (QFileInfo::exists(target)
                && !d->confirm(tr("The file '%1' exists.  Okay to overwrite?").arg(target.toHtmlEscaped()), tr("Yes"), tr("No")))
                continue;
            try {
                copyIntoStore(source, target);
            } catch (const KsEx&) {
                // One failed copy does not stop the rest; the errors are shown together after the
                // lock is released.
                errors << copyError(source, target);
            }
        }
    }
    if (!errors.isEmpty())
        d->showError(errorList(tr("One or more errors occured during import: "), errors), boxTr("Error"));
}

void KsBlobManager::copyFromOther(const QString& name, const QString& description, const QString& noun)
{
    KsBlobDialogs* d = dialogs();
    const QList<KsBlobInfo> items = list(m_directory);
    if (items.isEmpty()) {
        d->showInformation(tr("There is no %1 to copy.").arg(noun), boxTr("Information"));
        return;
    }
    const int row = d->selectRow(tr("Copy from other %1").arg(noun), tr("Select %1 to copy:").arg(noun),
                                 descriptions(items), 480, tr("OK"), tr("Cancel"));
    if (row < 0 || row >= items.size())
        return;
    const KsBlobInfo& chosen = items[row];
    try {
        KsWriteLocker locker(this);
        // The list was read before the lock was taken, so the item may be gone by now. Without
        // this test read would return an empty array and write would store it as a valid item.
        if (!QFileInfo::exists(blobPath(chosen.name)))
            throw KsEx(QStringLiteral("KsBlobManager: '%1' no longer exists").arg(chosen.name));
        const QByteArray payload = read(chosen.name);
        write(name, description, payload);
    } catch (const KsEx& e) {
        d->showError(tr("Failed to copy '%1' to '%2': %3")
                         .arg(chosen.description.toHtmlEscaped(), description.toHtmlEscaped(), e.message().toHtmlEscaped()),
                     boxTr("Error"));
    } catch (...) {
        d->showError(tr("Failed to copy '%1' to '%2': Unspecified error.")
                         .arg(chosen.description.toHtmlEscaped(), description.toHtmlEscaped()),
                     boxTr("Error"));
    }
}
