/*
 * Pairs the two lists by index for Qwt; a surplus x or y stays out of the points and the rectangle
 * until its partner is appended.
 */
#include "widgets/KsPlotData.h"

#include <algorithm>

KsPlotData::KsPlotData(const QVector<float>& x, const QVector<float>& y)
    : m_x(x)
    , m_y(y)
{
}

KsPlotData::~KsPlotData() = default;

size_t KsPlotData::size() const
{
    return size_t(std::min(m_x.size(), m_y.size()));
}

QPointF KsPlotData::sample(size_t i) const
{
    return QPointF(x(i), y(i));
}

QRectF KsPlotData::boundingRect() const
{
    return qwtBoundingRect(*this);
}

KsPlotData* KsPlotData::copy() const
{
    return new KsPlotData(m_x, m_y);
}
