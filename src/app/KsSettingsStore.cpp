#include "app/KsSettingsStore.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsSystemError.h"
#include "io/KsFileUtils.h"
#include "platform/KsOsFile.h"
#include "widgets/KsMessageBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSettings>

#include <atomic>
#include <cerrno>
#include <memory>

namespace {

// Room that a save needs beyond the store's present size.
const int kSaveSlack = 4096;

std::unique_ptr<QSettings> g_held;
std::atomic<bool> g_reported{false};

QString lockName(const QString& store)
{
    return store + QStringLiteral(".lock");
}

// Takes the store's lock unless a running process holds it. QLockFile
// itself takes over a lock whose process has ended; a lock that names no
// process (empty or cut short: its maker was killed before it wrote its
// line) is removed first.
bool takeLock(QLockFile& lock, const QString& store)
{
    if (lock.tryLock(0))
        return true;
    if (lock.error() != QLockFile::LockFailedError)
        return false;
    qint64 pid = 0;
    QString host;
    QString application;
    if (lock.getLockInfo(&pid, &host, &application))
        return false;
    QFile::remove(lockName(store));
    return lock.tryLock(0);
}

// The temporaries of the store's saves: its name, a dot and six letters
// or digits.
void removeSaveTemporaries(const QString& store)
{
    const QFileInfo info(store);
    const QRegularExpression pattern(
        QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(info.fileName())));
    const QFileInfoList entries = QDir(info.absolutePath()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (!entry.isSymLink() && pattern.match(entry.fileName()).hasMatch())
            QFile::remove(entry.absoluteFilePath());
    }
}

QRegularExpression probePattern(const QString& lead)
{
    return ksOwnTempPattern(QRegularExpression::escape(lead));
}

} // namespace

QString KsSettingsStore::fileName()
{
    return QSettings().fileName();
}

void KsSettingsStore::removeLeftovers()
{
    const QString store = fileName();
    QLockFile lock(lockName(store));
    if (!takeLock(lock, store))
        return;
    // Saves make their temporaries only while they hold the lock.
    removeSaveTemporaries(store);
    lock.unlock();
}

void KsSettingsStore::open()
{
    if (!g_held)
        g_held = std::make_unique<QSettings>();
}

void KsSettingsStore::close()
{
    g_held.reset();
}

bool KsSettingsStore::save(QWidget* parent)
{
    // The store's own file alone, which shares the changes of every
    // QSettings of the store: the read-only fallbacks beside it (the
    // organisation's and the system's files) have no part in a save.
    QSettings settings(fileName(), QSettings::IniFormat);
    settings.sync();
    if (settings.status() != QSettings::AccessError)
        return true;
    if (g_reported.exchange(true))
        return false;
    const QString text = tr("%1 could not save its settings to %2: %3")
                             .arg(QCoreApplication::applicationName(), settings.fileName(), failureReason());
    KsMessageLog::error(text);
    KsMessageBox::showError(parent, text.toHtmlEscaped(), tr("Error"));
    return false;
}

void KsSettingsStore::resetReport()
{
    g_reported.store(false);
}

// QSettings tells no reason: a file of the size the save needs is written
// and flushed beside the store, and the first step that fails names it.
QString KsSettingsStore::failureReason()
{
    const QFileInfo store(fileName());
    const QString folder = store.absolutePath();
    const QString lead = QLatin1Char('.') + store.fileName() + QStringLiteral(".probe-");
    if (QFileInfo(folder).isDir())
        ksRemoveOrphanedTemporaries(folder, probePattern(lead));
    QString probe;
    try {
        probe = ksCreateOwnTempFile(folder, lead);
    } catch (const KsEx&) {
        return ksErrorText(errno ? errno : EACCES);
    }
    int error = ksWriteFileData(probe, QByteArray(int(store.size()) + kSaveSlack, ' '));
    if (error == 0 && KsOsFile::syncPath(QFile::encodeName(probe).constData()) != 0)
        error = errno;
    QFile::remove(probe);
    return error ? ksErrorText(error) : tr("the file cannot be replaced");
}
