/*
 * Works on a local copy because normalizeRows changes its object.
 */
#include "numerics/KsRowNormalized.h"

KsMatrix rowNormalized(const KsMatrix& m)
{
    KsMatrix normalized(m);
    normalized.normalizeRows();
    return normalized;
}
