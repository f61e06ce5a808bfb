#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class KsLockFile;
class QSharedMemory;

// Keeps one copy of the program per user: a later start hands its
// command-line arguments to the running copy through a shared record and
// exits; the running copy takes them on its clock tick.
//
// The first copy holds an exclusive lock on a file in the user's runtime
// folder for as long as it runs, so a copy that was killed never blocks
// a later start. A second lock file guards every access to the record,
// which lives in shared memory keyed with the user and the runtime folder:
//   offset 0  int32 count of waiting arguments
//   offset 8  int64 bytes of the argument area in use
//   offset 16 the arguments, each in the local 8-bit encoding plus a zero byte
class KsSingleInstance
{
public:
    static const int kRecordSize = 10240;
    static const int kAreaOffset = 16;
    static const int kAreaSize = kRecordSize - kAreaOffset;

    // The identifier names the lock files and the shared record.
    explicit KsSingleInstance(const QString& identifier = defaultIdentifier());
    ~KsSingleInstance();
    KsSingleInstance(const KsSingleInstance&) = delete;
    KsSingleInstance& operator=(const KsSingleInstance&) = delete;

    static QString defaultIdentifier();
    // The name of the shared record: the identifier, the user and the
    // runtime folder, so that each user logon has a record of its own.
    static QString recordKey(const QString& identifier);

    // True for the first copy.
    bool acquire();
    // Appends argv[1..argc-1] to the record; the result is the exit code
    // of the second copy (1 when the record is missing or an argument did
    // not fit).
    int forwardArguments(int argc, char** argv);
    bool hasForwarded();
    QStringList takeForwarded();

    // Reports a failure of acquire to the user (text, caption). The
    // default writes to the standard error stream; the application shell
    // may install a message box.
    using MessageBox = void (*)(const QString& text, const QString& caption);
    static void setMessageBox(MessageBox box);

private:
    class RecordLock;
    struct Record;

    Record* record() const;
    void clearRecord();

    QString m_identifier;
    std::unique_ptr<KsLockFile> m_instanceLock;
    std::unique_ptr<KsLockFile> m_mutexFile;
    std::unique_ptr<QSharedMemory> m_memory;
};
