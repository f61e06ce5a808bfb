#pragma once

#include <QSharedDataPointer>

// White point and red, green and blue primaries of an RGB colour space as
// CIE xy chromaticities, with presets for the standard illuminants and the
// working spaces the program builds in. An implicitly shared value: copies
// share one block, and every setter detaches first.
class KsRGBPrimaries
{
public:
    // One xy chromaticity.
    struct Chromaticity
    {
        float x = 0.0f;
        float y = 0.0f;
    };

    KsRGBPrimaries();
    KsRGBPrimaries(const KsRGBPrimaries& other);
    KsRGBPrimaries& operator=(const KsRGBPrimaries& other);
    ~KsRGBPrimaries();

    void clear();
    bool defined() const;

    void setWhite(float x, float y);
    void setRed(float x, float y);
    void setGreen(float x, float y);
    void setBlue(float x, float y);

    Chromaticity white() const;
    Chromaticity red() const;
    Chromaticity green() const;
    Chromaticity blue() const;

    // White-point presets; the primaries are left as they are.
    void setWhiteA();
    void setWhiteB();
    void setWhiteC();
    void setWhiteE();
    void setWhiteD50();
    void setWhiteD55();
    void setWhiteD65();
    void setWhiteD75();
    void setWhiteF1();
    void setWhiteF2();
    void setWhiteF3();
    void setWhiteF4();
    void setWhiteF5();
    void setWhiteF6();
    void setWhiteF7();
    void setWhiteF8();
    void setWhiteF9();
    void setWhiteF10();
    void setWhiteF11();
    void setWhiteF12();

    // Colour-space presets: white, red, green and blue.
    void setSRGB();
    void setAdobeRGB();
    void setBruceRGB();
    void setCIERGB();
    void setColorMatchRGB();
    void setProPhotoRGB();
    void setWideGamutRGB();
    void setNTSC();
    void setInternal();

private:
    class Data;
    void setAll(const Chromaticity& white, const Chromaticity& red, const Chromaticity& green,
                const Chromaticity& blue);

    QSharedDataPointer<Data> d;
};
