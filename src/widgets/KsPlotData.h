#pragma once

#include <QVector>

#include <qwt_series_data.h>

// A Qwt series over two float lists, the x and the y values, which are
// filled one after the other. The series has as many points as the
// shorter list.
class KsPlotData : public QwtSeriesData<QPointF>
{
public:
    KsPlotData() = default;
    KsPlotData(const QVector<float>& x, const QVector<float>& y);
    ~KsPlotData() override;

    void appendX(float x) { m_x.append(x); }
    void appendY(float y) { m_y.append(y); }

    size_t size() const override;
    QPointF sample(size_t i) const override;
    // The rectangle of all points; invalid for an empty series.
    QRectF boundingRect() const override;

    double x(size_t i) const { return m_x.at(int(i)); }
    double y(size_t i) const { return m_y.at(int(i)); }

    // A new series with the same values, owned by the caller (a plot curve
    // takes it).
    KsPlotData* copy() const;

private:
    QVector<float> m_x;
    QVector<float> m_y;
};
