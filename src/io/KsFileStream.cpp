/*
 * Opens a file and attaches it to the byte stream; the destructor flushes and detaches it while
 * the file member still exists.
 */
#include "io/KsFileStream.h"

#include "core/KsEx.h"

KsFileStream::KsFileStream()
    : KsByteStream(true)
{
}

KsFileStream::~KsFileStream()
{
    if (!m_device)
        return;
    try {
        flush(false);
    } catch (const KsEx& e) {
        reportDestructorFailure(e.message());
    }
    m_device->close();
    m_device = nullptr;
}

void KsFileStream::open(const QString& path, int flags)
{
    m_file.open(path, flags);
    attach(&m_file);
}
