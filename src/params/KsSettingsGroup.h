#pragma once

#include <cstdint>

// The settings groups of an image: each a bit of the 32-bit number that
// settings packets, presets and the settings-subset dialog store, so the
// values never change. A stage writes, copies and applies only the fields
// of the groups it is given.
enum class KsSettingsGroup : uint32_t
{
    Demosaic = 0x1,
    InputProfile = 0x2,
    ChromaticAberration = 0x4,
    ColorCorrection = 0x8,
    ColorEnhancement = 0x10,
    Exposure = 0x20,
    Illumination = 0x40,
    ToneCurve = 0x80,
    LocalContrast = 0x100,
    LuminanceNoise = 0x200,
    ChromaNoise = 0x400,
    Sharpening = 0x800,
    BWFilter = 0x1000,
    BWToning = 0x2000,
    Vignetting = 0x4000,
    LensDistortion = 0x8000,
    Perspective = 0x10000,
    Rotation = 0x20000,
    Crop = 0x40000,
    IllumProfile = 0x80000,
    SensorProfile = 0x100000,
    Orientation = 0x200000,
    ColorRecovery = 0x400000,
};

// A set of settings groups. Its number (bits) is what files store; an
// empty set handed to the write and copy operations means every group,
// as a stored 0 does.
class KsSettingsGroups
{
public:
    constexpr KsSettingsGroups() = default;
    constexpr KsSettingsGroups(KsSettingsGroup group) : m_bits(uint32_t(group)) {}

    // The set a stored number stands for.
    static constexpr KsSettingsGroups fromBits(uint32_t bits) { return KsSettingsGroups(bits, 0); }
    static constexpr KsSettingsGroups all() { return fromBits(~uint32_t(0)); }

    constexpr uint32_t bits() const { return m_bits; }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr bool has(KsSettingsGroup group) const { return (m_bits & uint32_t(group)) != 0; }
    constexpr bool intersects(KsSettingsGroups other) const { return (m_bits & other.m_bits) != 0; }
    // Every group when empty (the stored 0), else the set itself.
    constexpr KsSettingsGroups orAll() const { return m_bits == 0 ? all() : *this; }

    constexpr KsSettingsGroups operator|(KsSettingsGroups other) const { return fromBits(m_bits | other.m_bits); }
    constexpr KsSettingsGroups operator&(KsSettingsGroups other) const { return fromBits(m_bits & other.m_bits); }
    constexpr KsSettingsGroups operator~() const { return fromBits(~m_bits); }
    KsSettingsGroups& operator|=(KsSettingsGroups other)
    {
        m_bits |= other.m_bits;
        return *this;
    }
    KsSettingsGroups& operator&=(KsSettingsGroups other)
    {
        m_bits &= other.m_bits;
        return *this;
    }
    constexpr bool operator==(KsSettingsGroups other) const { return m_bits == other.m_bits; }
    constexpr bool operator!=(KsSettingsGroups other) const { return m_bits != other.m_bits; }

private:
    constexpr KsSettingsGroups(uint32_t bits, int) : m_bits(bits) {}

    uint32_t m_bits = 0;
};

constexpr KsSettingsGroups operator|(KsSettingsGroup a, KsSettingsGroup b)
{
    return KsSettingsGroups(a) | KsSettingsGroups(b);
}

constexpr KsSettingsGroups operator~(KsSettingsGroup group) { return ~KsSettingsGroups(group); }
