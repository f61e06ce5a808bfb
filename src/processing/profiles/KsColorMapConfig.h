#pragma once

#include <QList>
#include <QString>

// How a colour-map control presents a map: which sliders it shows, how
// many colour patches it has and the slider ranges of each colour. A
// plain value: copying copies every field (the lists are implicitly
// shared).
class KsColorMapConfig
{
public:
    enum Flag {
        ShowReferenceHue = 0,
        ShowReferenceChroma = 1,
        ShowAffinity = 2,
        ShowHueShift = 3,
        FineHueShift = 4,
        ShowSaturation = 5,
        FineSaturation = 6,
        ShowLightness = 7,
        ClickToggles = 8,
        FlagCount = 9
    };

    KsColorMapConfig();

    // Replaces the nine flags in the order of Flag.
    void setFlags(bool f0, bool f1, bool f2, bool f3, bool f4, bool f5, bool f6, bool f7, bool f8);
    // Appends one colour's ranges to the ten lists.
    void appendRanges(float hueMinimum, float hueMaximum, float hueShiftMinimum, float hueShiftMaximum,
                      float chromaMinimum, float chromaMaximum, float saturationMinimum, float saturationMaximum,
                      float lightnessMinimum, float lightnessMaximum);

    bool flags[FlagCount];
    int count = 7;
    // The label of the hue-shift slider; "Hue shift" when empty.
    QString title;
    QList<float> hueMin;
    QList<float> hueMax;
    QList<float> hueShiftMin;
    QList<float> hueShiftMax;
    QList<float> chromaMin;
    QList<float> chromaMax;
    QList<float> saturationMin;
    QList<float> saturationMax;
    QList<float> lightnessMin;
    QList<float> lightnessMax;
};
