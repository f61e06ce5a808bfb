/*
 * Defines the abstract view interface's virtual destructor outside the header.
 */
#include "raster/KsViewMapping.h"

KsViewMapping::~KsViewMapping() = default;
