#pragma once

#include "io/KsByteStream.h"
#include "io/KsFileDevice.h"

// A byte stream over a file it opens by path. Writers must call close()
// (or flush()) and let its error through: the destructor writes pending
// output too, but a failure there can only be logged.
class KsFileStream : public KsByteStream
{
public:
    KsFileStream();
    ~KsFileStream() override;

    // Opens the file (flags as KsFileDevice) on a closed stream.
    void open(const QString& path, int flags);

    QString fileName() { return m_file.fileName(); }
    bool isOpen() { return m_file.isOpen(); }
    KsFileDevice* fileDevice() { return &m_file; }

private:
    KsFileDevice m_file;
};
