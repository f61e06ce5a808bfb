#include "core/KsSingleInstance.h"

#include "core/KsLockFile.h"
#include "core/KsMessageLog.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSharedMemory>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>

struct KsSingleInstance::Record
{
    qint32 count;
    qint32 padding;
    qint64 used;
    char area[kAreaSize];
};

namespace {

std::atomic<KsSingleInstance::MessageBox> g_messageBox{nullptr};

void showMessage(const QString& text)
{
    const QString caption = QStringLiteral("Sorvane");
    if (KsSingleInstance::MessageBox box = g_messageBox.load()) {
        box(text, caption);
        return;
    }
    std::fprintf(stderr, "%s: %s", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
}

} // namespace

// Holds the record's lock file for a scope. The lock is released by the
// system when a holder dies, so a wait here always ends.
class KsSingleInstance::RecordLock
{
public:
    explicit RecordLock(KsLockFile& file)
        : m_file(file)
    {
        m_file.lock();
    }
    ~RecordLock() { m_file.unlock(); }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    KsLockFile& m_file;
};

KsSingleInstance::KsSingleInstance(const QString& identifier)
    : m_identifier(identifier)
{
}

KsSingleInstance::~KsSingleInstance()
{
    if (m_memory && m_memory->isAttached())
        m_memory->detach();
}

// The shared memory is named system-wide; the runtime folder belongs to one
// user logon, as the lock files in it do, so two sessions (or two test runs
// with folders of their own) never read each other's arguments.
QString KsSingleInstance::recordKey(const QString& identifier)
{
    const QByteArray folder = QFile::encodeName(KsLockFile::runtimeFolder());
    const QByteArray digest = QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(16);
    return identifier + QLatin1Char('.') + QString::number(::getuid()) + QLatin1Char('.') + QLatin1String(digest);
}

QString KsSingleInstance::defaultIdentifier()
{
    return QStringLiteral("com.ardenfield.sorvane");
}

void KsSingleInstance::setMessageBox(MessageBox box)
{
    g_messageBox.store(box);
}

bool KsSingleInstance::acquire()
{
    const QString base = KsLockFile::runtimeFolder() + QLatin1Char('/') + m_identifier;
    m_instanceLock = std::make_unique<KsLockFile>(base + QStringLiteral(".lock"));
    m_mutexFile = std::make_unique<KsLockFile>(base + QStringLiteral(".mutex"));
    const bool instanceOpen = m_instanceLock->open();
    int error = m_instanceLock->error();
    if (!m_mutexFile->open())
        error = m_mutexFile->error();
    if (!instanceOpen || !m_mutexFile->isOpen()) {
        showMessage(QStringLiteral("Unexpected error during single intstance test: %1\n").arg(error));
        return false;
    }
    const bool first = m_instanceLock->tryLock();

    m_memory = std::make_unique<QSharedMemory>(recordKey(m_identifier));
    bool mapped = m_memory->create(kRecordSize);
    if (!mapped && m_memory->error() == QSharedMemory::AlreadyExists)
        mapped = m_memory->attach();
    if (!mapped || m_memory->size() < kRecordSize) {
        showMessage(QStringLiteral("Unable to map view for shared command line: %1\n").arg(int(m_memory->error())));
        m_memory.reset();
        return first;
    }
    if (first) {
        // Whatever a copy that died left behind is void.
        RecordLock lock(*m_mutexFile);
        clearRecord();
    }
    return first;
}

KsSingleInstance::Record* KsSingleInstance::record() const
{
    static_assert(sizeof(Record) == kRecordSize, "the shared record keeps its layout");
    return m_memory ? static_cast<Record*>(m_memory->data()) : nullptr;
}

void KsSingleInstance::clearRecord()
{
    Record* r = record();
    r->count = 0;
    r->used = 0;
    r->area[0] = 0;
}

int KsSingleInstance::forwardArguments(int argc, char** argv)
{
    Record* r = record();
    if (!r)
        return 1;
    if (argc <= 1)
        return 0;
    RecordLock lock(*m_mutexFile);
    // Any process of the user can write the record: start afresh when it
    // does not describe a valid area (an empty record holds no bytes, or
    // the texts appended after them would be read as others).
    if (r->count < 0 || r->used < 0 || r->used > kAreaSize || (r->count == 0 && r->used != 0))
        clearRecord();
    int dropped = 0;
    for (int i = 1; i < argc; ++i) {
        const qint64 length = qint64(std::strlen(argv[i]));
        if (dropped > 0 || length + 1 > kAreaSize - r->used) {
            ++dropped;
            continue;
        }
        std::memcpy(r->area + r->used, argv[i], size_t(length) + 1);
        r->used += length + 1;
        r->count += 1;
    }
    if (dropped > 0) {
        std::fprintf(stderr, "Sorvane: the command line is too long to hand over; %d argument(s) dropped\n", dropped);
        return 1;
    }
    return 0;
}

bool KsSingleInstance::hasForwarded()
{
    Record* r = record();
    if (!r)
        return false;
    RecordLock lock(*m_mutexFile);
    return r->count != 0;
}

QStringList KsSingleInstance::takeForwarded()
{
    QStringList arguments;
    Record* r = record();
    if (!r)
        return arguments;
    RecordLock lock(*m_mutexFile);
    if (r->count == 0)
        return arguments;
    const qint64 used = r->used;
    bool valid = r->count > 0 && used >= 0 && used <= kAreaSize;
    qint64 offset = 0;
    for (qint32 i = 0; valid && i < r->count; ++i) {
        const void* end = std::memchr(r->area + offset, 0, size_t(kAreaSize - offset));
        if (!end) {
            valid = false;
            break;
        }
        const qint64 length = static_cast<const char*>(end) - (r->area + offset);
        arguments << QString::fromLocal8Bit(r->area + offset, int(length));
        offset += length + 1;
    }
    if (!valid) {
        // Cleared, so that the same broken record is not read on every tick.
        KsMessageLog::warning(QStringLiteral("Error reading forwarded command line"));
        clearRecord();
        return arguments;
    }
    if (offset != used)
        KsMessageLog::warning(QStringLiteral("Forwarded command line of wrong length: %1").arg(used));
    clearRecord();
    return arguments;
}
