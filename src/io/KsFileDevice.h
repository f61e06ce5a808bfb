#pragma once

#include "io/KsStreamDevice.h"

#include <QString>

// A file opened by path through a file descriptor. Open flags are the
// C runtime's values (see KsOsFile); the untranslated flag is always added.
class KsFileDevice : public KsStreamDevice
{
    Q_OBJECT

public:
    enum Flag : int {
        ReadOnly = 0x0000,
        WriteOnly = 0x0001,
        ReadWrite = 0x0002,
        Sequential = 0x0020,
        Create = 0x0100,
        Truncate = 0x0200,
        Untranslated = 0x8000,
    };

    KsFileDevice();
    ~KsFileDevice() override;

    void open(const QString& path, int flags);

    void close() override;
    uint32_t writeAtMost(const void* bytes, uint32_t length) override;
    uint32_t readAtMost(void* destination, uint32_t maximum) override;
    void seek(int64_t position) override;
    int64_t tell() override;
    void flush() override;
    int64_t bytesLeft() override;

    virtual bool isOpen();
    virtual QString fileName();
    virtual int64_t size();

private:
    [[noreturn]] void fail(const char* message);

    int32_t m_fd = -1;
    QString m_fileName;
    bool m_isOpen = false;
};
