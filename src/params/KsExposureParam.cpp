/*
 * Passes its own type to the enumeration base, which does the rest.
 */
#include "params/KsExposureParam.h"

KsExposureParam::KsExposureParam() : KsEnumParam(ExposureParam) {}
