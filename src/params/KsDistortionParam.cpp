/*
 * Stores guide lines and signals every assignment, even an equal one.
 */
#include "params/KsDistortionParam.h"

KsDistortionParam::KsDistortionParam() : KsParamSpec(DistortionParam) {}

void KsDistortionParam::setLines(const QList<Line>& lines, void* caller)
{
    m_lines = lines;
    notifyChanged(caller);
}
