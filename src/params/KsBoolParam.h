#pragma once

#include "params/KsParamSpec.h"

// An on/off parameter.
class KsBoolParam : public KsParamSpec
{
    Q_OBJECT
public:
    KsBoolParam();

    bool value() const { return m_value; }
    // Signalled when the value changes.
    void setValue(bool value, void* caller);
    bool defaultValue() const { return m_default; }
    void setDefault(bool value);

private:
    bool m_value = false;
    bool m_default = false;
};
