#pragma once

#include "pixel/KsPixelLCH.h"

class KsByteStream;
class KsColorMap;

// One key colour of a colour map: a reference colour in LCH (hue in
// degrees) and the adjustments wanted for colours near its hue. The hue
// widths say over how many degrees below and above the key hue the key
// colour acts; each keeps its reciprocal beside it.
//
// A record held by a map names the map as its owner: every setter renews
// the owner's id, so that parameters and engines see the change.
// setEnabled does so only when the value changes, and the width setters
// only when asked (engines set the widths of their own copy).
class KsColorMapRecord
{
public:
    KsColorMapRecord();
    explicit KsColorMapRecord(const KsPixelLCH& keyColor);

    KsColorMap* owner() const { return m_owner; }
    void setOwner(KsColorMap* owner) { m_owner = owner; }

    const KsPixelLCH& keyColor() const { return m_keyColor; }
    bool isEnabled() const { return m_enabled; }
    float affinity() const { return m_affinity; }
    float lowerWidth() const { return m_lowerWidth; }
    float lowerWidthRecip() const { return m_lowerWidthRecip; }
    float upperWidth() const { return m_upperWidth; }
    float upperWidthRecip() const { return m_upperWidthRecip; }
    float hueShift() const { return m_hueShift; }
    float lightness() const { return m_lightness; }
    float saturation() const { return m_saturation; }

    void setKeyColor(const KsPixelLCH& color);
    void setEnabled(bool enabled);
    void setAffinity(float affinity);
    // The hue shift, in degrees.
    void setHue(float hueShift);
    void setLightness(float lightness);
    // The saturation change.
    void setChroma(float saturation);
    void setLowerWidth(float width, bool renewId);
    void setUpperWidth(float width, bool renewId);

    // Every value of other but the owner; renews the owner's id.
    void assignValues(const KsColorMapRecord& other);
    // The same, keeping this record's enabled flag.
    void assignValuesKeepEnabled(const KsColorMapRecord& other);

    // Tagged object 10035: tag 1 the key colour (nested), 17 enabled, 4
    // affinity, 5 hue shift, 9 lightness, 12 saturation. Reading starts
    // from the defaults (owner cleared) and skips other tags.
    void writeTagged(KsByteStream& stream) const;
    void readTagged(KsByteStream& stream);

private:
    void renewOwnerId();
    static float reciprocal(float width);

    KsColorMap* m_owner = nullptr;
    KsPixelLCH m_keyColor{50.0f, 0.0f, 0.0f};
    bool m_enabled = true;
    float m_affinity = 0.0f;
    float m_lowerWidth = 45.0f;
    float m_lowerWidthRecip;
    float m_upperWidth = 45.0f;
    float m_upperWidthRecip;
    float m_hueShift = 0.0f;
    float m_lightness = 0.0f;
    float m_saturation = 0.0f;
};
