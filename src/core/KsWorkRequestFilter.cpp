/*
 * Defines the filter's virtual destructor out of line, in this one file.
 */
#include "core/KsWorkRequestFilter.h"

KsWorkRequestFilter::~KsWorkRequestFilter() = default;
