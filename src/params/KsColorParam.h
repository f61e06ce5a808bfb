#pragma once

#include "params/KsParamSpec.h"
#include "pixel/KsPixel.h"

// A sampled colour (four floats) that the sample tool sets.
class KsColorParam : public KsParamSpec
{
    Q_OBJECT
public:
    KsColorParam();

    const KsPixel& value() const { return m_value; }
    // Stored and signalled when any component differs.
    void setValue(const KsPixel& color, void* caller);
    const KsPixel& referenceColor() const { return m_reference; }
    void setReferenceColor(const KsPixel& color) { m_reference = color; }

    // The sampler refuses a pixel whose largest component reaches the
    // limit; -1 means none.
    float sampleLimit() const { return m_sampleLimit; }
    void setSampleLimit(float limit) { m_sampleLimit = limit; }

    // Whether the sample tool starts when the stage's panel opens.
    bool autoActivate() const { return m_autoActivate; }
    void setActivateOnOpen(bool on) { m_autoActivate = on; }

signals:
    // Asks the parameter's control to start its sample tool.
    void activateRequested();

private:
    KsPixel m_value{0.0f, 0.0f, 0.0f, 0.0f};
    KsPixel m_reference{0.0f, 0.0f, 0.0f, 0.0f};
    float m_sampleLimit = -1.0f;
    bool m_autoActivate = false;
};
