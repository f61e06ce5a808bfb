/*
 * Declares a boolean parameter whose value and default change separately, each with its own
 * signal, and of which just the value is written to and read from XMP.
 */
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

    void writeXmp(KsXMP& xmp, const char* ns) const override;
    void readXmp(const KsXMP& xmp, const char* ns, void* caller) override;

private:
    bool m_value = false;
    bool m_default = false;
};
