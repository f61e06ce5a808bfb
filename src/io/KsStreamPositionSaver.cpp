#include "io/KsStreamPositionSaver.h"

#include "io/KsByteStream.h"

#include <exception>

KsStreamPositionSaver::KsStreamPositionSaver(KsByteStream& stream)
    : m_stream(stream)
    , m_position(stream.tell())
{
}

KsStreamPositionSaver::~KsStreamPositionSaver()
{
    try {
        restore();
    } catch (const std::exception&) {
        // A seek that fails while unwinding must not end the program; the
        // next operation on the stream reports the device's state.
    }
}

void KsStreamPositionSaver::restore()
{
    if (m_position < 0)
        return;
    const int64_t position = m_position;
    m_position = -1;
    m_stream.seek(position);
}
