/*
 * Tags the base spec as a spacer and adds nothing else.
 */
#include "params/KsSpacerParam.h"

KsSpacerParam::KsSpacerParam() : KsParamSpec(SpacerParam) {}
