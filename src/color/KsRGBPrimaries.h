#pragma once

#include "numerics/KsPointF.h"

#include <QSharedDataPointer>

// White point and red, green and blue primaries of an RGB colour space as
// CIE xy chromaticities, with presets for the standard illuminants and the
// working spaces the program builds in. An implicitly shared value: copies
// share one block, and every setter detaches first.
class KsRGBPrimaries
{
public:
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
    void setWhite(const KsPointF& xy);
    void setRed(const KsPointF& xy);
    void setGreen(const KsPointF& xy);
    void setBlue(const KsPointF& xy);

    // The xy chromaticities.
    KsPointF white() const;
    KsPointF red() const;
    KsPointF green() const;
    KsPointF blue() const;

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
    void setAll(const KsPointF& white, const KsPointF& red, const KsPointF& green,
                const KsPointF& blue);

    QSharedDataPointer<Data> d;
};
