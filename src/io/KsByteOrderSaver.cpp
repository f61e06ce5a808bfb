/*
 * Reapplies the byte order captured at construction; restore keeps it, so destruction applies it
 * again.
 */
#include "io/KsByteOrderSaver.h"

#include "io/KsByteStream.h"

KsByteOrderSaver::KsByteOrderSaver(KsByteStream& stream)
    : m_stream(stream)
    , m_order(stream.byteOrder())
{
}

KsByteOrderSaver::~KsByteOrderSaver()
{
    restore();
}

void KsByteOrderSaver::restore()
{
    m_stream.setByteOrder(m_order);
}
