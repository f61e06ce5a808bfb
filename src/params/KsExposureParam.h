#pragma once

#include "params/KsEnumParam.h"

// The exposure mode enumeration, whose control also offers "Convert to
// Absolute".
class KsExposureParam : public KsEnumParam
{
    Q_OBJECT
public:
    KsExposureParam();
    // Called by the control's command.
    void requestConvertToAbsolute() { emit convertToAbsoluteRequested(); }

signals:
    void convertToAbsoluteRequested();
};
