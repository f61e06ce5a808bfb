#pragma once

#include "params/KsParamSpec.h"

// An empty row between controls.
class KsSpacerParam : public KsParamSpec
{
    Q_OBJECT
public:
    KsSpacerParam();
};
