/*
 * Gives the raw-plane interface its one out-of-line definition, the destructor.
 */
#include "processing/profiles/KsRawPlaneRaster.h"

KsRawPlaneRaster::~KsRawPlaneRaster() = default;
