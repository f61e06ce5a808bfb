#include "formats/imageio/KsReaderCloser.h"

KsReaderCloser::~KsReaderCloser()
{
    if (!m_reader || m_closed)
        return;
    try {
        m_reader->close(true);
    } catch (...) {
        // The exception that brought us here is the one to report.
    }
}

void KsReaderCloser::close(bool abandoned)
{
    if (!m_reader || m_closed)
        return;
    m_closed = true;
    m_reader->close(abandoned);
}
