#include "bridge/protocol/TD_getmaskpixels.h"

#include "io/KsByteStream.h"

TD_getmaskpixels::TD_getmaskpixels(int32_t left, int32_t top, int32_t right, int32_t bottom)
    : m_left(left)
    , m_top(top)
    , m_right(right)
    , m_bottom(bottom)
{
}

TD_getmaskpixels::~TD_getmaskpixels() = default;

void TD_getmaskpixels::write(KsByteStream& stream) const
{
    stream.putInt32(m_left);
    stream.putInt32(m_top);
    stream.putInt32(m_right);
    stream.putInt32(m_bottom);
}

void TD_getmaskpixels::read(KsByteStream& stream)
{
    m_left = stream.getInt32();
    m_top = stream.getInt32();
    m_right = stream.getInt32();
    m_bottom = stream.getInt32();
}

QString TD_getmaskpixels::describe() const
{
    return QStringLiteral(" left: %1  top: %2\n").arg(m_left).arg(m_top)
           + QStringLiteral(" right: %1  bottom: %2").arg(m_right).arg(m_bottom);
}

bool TD_getmaskpixels::isEmpty() const
{
    return m_left == 0 && m_top == 0 && m_right == 0 && m_bottom == 0;
}

void TD_getmaskpixels::assign(const KsbTranSharedData* other)
{
    if (auto* same = dynamic_cast<const TD_getmaskpixels*>(other)) {
        m_left = same->m_left;
        m_top = same->m_top;
        m_right = same->m_right;
        m_bottom = same->m_bottom;
    }
}
