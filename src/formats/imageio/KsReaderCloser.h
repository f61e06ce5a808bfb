#pragma once

#include "formats/imageio/KsFileReader.h"

// Closes a scanline reader exactly once: close() after the last row (or a
// cancel), else as abandoned when the holder leaves its scope, also when
// an exception passes. A failure of that last close is not allowed to
// hide the exception on its way.
class KsReaderCloser
{
public:
    explicit KsReaderCloser(const KsFileReaderRef& reader) : m_reader(reader) {}
    ~KsReaderCloser();
    KsReaderCloser(const KsReaderCloser&) = delete;
    KsReaderCloser& operator=(const KsReaderCloser&) = delete;

    void close(bool abandoned);

private:
    KsFileReaderRef m_reader;
    bool m_closed = false;
};
