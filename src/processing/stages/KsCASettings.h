#pragma once

#include "numerics/KsXMP.h"
#include "raster/KsSettingsFields.h"

#include <cstdint>

// The chromatic-aberration fields of a stage's settings record (the
// demosaic stage's raw section and the colour-correction stage's plain
// section): the mode (0 smart preset, 1 analysis, 2 manual), the two
// multizone flags and three radial shifts per colour in pixels, at a third
// of the half diagonal, two thirds and the corners. The record's mutex
// guards them.
struct KsCASettings
{
    int32_t caMode = 0;
    bool redMultizoned = true;
    bool blueMultizoned = true;
    float redShift[3] = {0.0f, 0.0f, 0.0f};
    float blueShift[3] = {0.0f, 0.0f, 0.0f};

    // A shift read from a packet, brought into the sliders' -5 .. 5 (NaN
    // as 0): the correction reads only a margin of about 15 pixels around
    // a tile, so a larger shift would resample outside its buffers.
    static float boundedShift(double value);
    // A mode read from a packet, brought into 0 .. 2.
    static int32_t boundedMode(int value);

    void copyFrom(const KsCASettings& other);
};

// The section's rows in the field table of a stage's settings record S (a
// KsCASettings with keepsAnalysis()), all of one instance and of the group
// ChromaticAberration.
template <class S>
struct KsCAFields
{
    // With the record's keepsAnalysis() a stored mode 0 (the lookup) reads
    // as 1: an analysed image whose trained values were poor keeps its
    // analysis.
    static void keepAnalysis(S& s)
    {
        if (s.caMode == 0 && s.keepsAnalysis())
            s.caMode = 1;
    }

    static constexpr KsSettingsField<S> mode(const char* name, int32_t instance)
    {
        return ksField<S>(name, &S::caMode, instance, KsSettingsGroup::ChromaticAberration, 0, KsFieldRange::Clamp, 0,
                          2)
            .withHook(keepAnalysis);
    }

    static constexpr KsSettingsField<S> multizoned(const char* name, bool KsCASettings::*member, int32_t instance)
    {
        return ksField<S>(name, member, instance, KsSettingsGroup::ChromaticAberration, true);
    }

    // One shift of a colour; a read one is bounded (boundedShift).
    template <float (KsCASettings::*Shifts)[3], int Index>
    static KsSettingsField<S> shift(const char* name, int32_t instance)
    {
        return ksField<S>(name, shiftCodec<Shifts, Index>(), instance, KsSettingsGroup::ChromaticAberration);
    }

private:
    template <float (KsCASettings::*Shifts)[3], int Index>
    static const KsFieldCodec<S>* shiftCodec()
    {
        static const KsFieldCodec<S> codec{
            [](S& s) { (s.*Shifts)[Index] = 0.0f; },
            [](S& to, const S& from) { (to.*Shifts)[Index] = (from.*Shifts)[Index]; },
            [](const S& a, const S& b) { return (a.*Shifts)[Index] == (b.*Shifts)[Index]; },
            [](const char* ns, KsXMP& xmp, const S& s, const char* name) {
                xmp.setFloat(ns, name, (s.*Shifts)[Index]);
            },
            [](const char* ns, const KsXMP& xmp, S& s, const char* name) {
                double v = 0.0;
                if (!xmp.getFloat(ns, name, v))
                    return false;
                (s.*Shifts)[Index] = KsCASettings::boundedShift(v);
                return true;
            },
            [](const char* sourceNs, const KsXMP& source, const char* destinationNs, KsXMP& destination,
               const char* name) {
                double v = 0.0;
                if (!source.getFloat(sourceNs, name, v))
                    return false;
                destination.setFloat(destinationNs, name, v);
                return true;
            },
            nullptr,
            nullptr,
        };
        return &codec;
    }
};
