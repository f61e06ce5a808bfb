#pragma once

#include "numerics/KsPointF.h"
#include "params/KsParamSpec.h"

#include <QList>

// The guide lines drawn with the distortion tool, each a list of points in
// the coordinates of the distortion stage's source raster.
class KsDistortionParam : public KsParamSpec
{
    Q_OBJECT
public:
    using Line = QList<KsPointF>;

    KsDistortionParam();

    QList<Line> lines() const { return m_lines; }
    // Replaces the lines without comparing and signals the change.
    void setLines(const QList<Line>& lines, void* caller);

signals:
    // Emitted by the distortion stage after it re-derived its geometry.
    void transformChanged();

private:
    QList<Line> m_lines;
};
