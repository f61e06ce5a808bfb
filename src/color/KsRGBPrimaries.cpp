/*
 * Holds the chromaticities of a white point and three primaries, with presets for standard
 * illuminants and RGB spaces. The presets all end in the four setters that take two floats, which
 * store the point and mark the set as defined. The values sit in a reference-counted block behind
 * the handle.
 */
#include "color/KsRGBPrimaries.h"

#include <QSharedData>

// QSharedData supplies the reference count that the handle's pointer works with.
class KsRGBPrimaries::Data : public QSharedData
{
public:
    KsPointF white;
    KsPointF red;
    KsPointF green;
    KsPointF blue;
    // Becomes true with the first point set, whichever it is, so it does not tell that all four
    // have been given. Only clear() starts again from false.
    bool defined = false;
};

namespace {

// Preset pairs as plain constants; they become KsPointF when stored.
struct Xy
{
    float x;
    float y;
    // Lets a preset constant be passed straight to setAll(), which takes KsPointF.
    operator KsPointF() const { return KsPointF(x, y); }
};

constexpr Xy kWhiteA{0.44757f, 0.40745f};
constexpr Xy kWhiteB{0.34842f, 0.35161f};
constexpr Xy kWhiteC{0.31006f, 0.31616f};
constexpr Xy kWhiteE{1.0f / 3.0f, 1.0f / 3.0f};
// Shared by setWhiteD50() and the ColorMatch, ProPhoto and wide gamut presets, and through
// ProPhoto by setInternal(); a change here moves them all.
constexpr Xy kWhiteD50{0.3457f, 0.3585f};
constexpr Xy kWhiteD55{0.3324f, 0.3474f};
// Also the white of the sRGB, Adobe RGB and Bruce RGB presets.
constexpr Xy kWhiteD65{0.312713f, 0.329016f};
constexpr Xy kWhiteD75{0.299f, 0.3149f};
// Counted from 0, so the entry for F1 is kWhiteF[0] and the one for F12 is kWhiteF[11].
constexpr Xy kWhiteF[12] = {
    {0.3131f, 0.3371f}, {0.3721f, 0.3751f}, {0.4091f, 0.3941f}, {0.4402f, 0.4031f},
    {0.3138f, 0.3452f}, {0.3779f, 0.3882f}, {0.3129f, 0.3292f}, {0.3458f, 0.3586f},
    {0.3741f, 0.3727f}, {0.3458f, 0.3588f}, {0.3805f, 0.3769f}, {0.437f, 0.4042f},
};

} // namespace

KsRGBPrimaries::KsRGBPrimaries() : d(new Data) {}
KsRGBPrimaries::KsRGBPrimaries(const KsRGBPrimaries& other) = default;
KsRGBPrimaries& KsRGBPrimaries::operator=(const KsRGBPrimaries& other) = default;
// The special members are defaulted here rather than in a header because the pointer needs the
// complete Data type to copy or delete it.
KsRGBPrimaries::~KsRGBPrimaries() = default;

// Installs a fresh block instead of resetting the fields, so another object that still refers to
// the old block keeps its values.
void KsRGBPrimaries::clear() { d = new Data; }
bool KsRGBPrimaries::defined() const { return d->defined; }

// Stores the coordinates as given, without a range check, and leaves the primaries alone.
void KsRGBPrimaries::setWhite(float x, float y)
{
    d->white = KsPointF(x, y);
    d->defined = true;
}

void KsRGBPrimaries::setWhite(const KsPointF& xy) { setWhite(xy.x, xy.y); }

void KsRGBPrimaries::setRed(float x, float y)
{
    d->red = KsPointF(x, y);
    d->defined = true;
}

void KsRGBPrimaries::setRed(const KsPointF& xy) { setRed(xy.x, xy.y); }

void KsRGBPrimaries::setGreen(float x, float y)
{
    d->green = KsPointF(x, y);
    d->defined = true;
}

void KsRGBPrimaries::setGreen(const KsPointF& xy) { setGreen(xy.x, xy.y); }

void KsRGBPrimaries::setBlue(float x, float y)
{
    d->blue = KsPointF(x, y);
    d->defined = true;
}

void KsRGBPrimaries::setBlue(const KsPointF& xy) { setBlue(xy.x, xy.y); }

// The getters return copies. A point that was never set reads as a default-constructed KsPointF,
// so defined() should be asked first.
KsPointF KsRGBPrimaries::white() const { return d->white; }
KsPointF KsRGBPrimaries::red() const { return d->red; }
KsPointF KsRGBPrimaries::green() const { return d->green; }
KsPointF KsRGBPrimaries::blue() const { return d->blue; }

// The white presets replace only the white point. To combine one with the primaries of an RGB
// preset, call it after that preset, since setAll() overwrites the white as well.
void KsRGBPrimaries::setWhiteA() { setWhite(kWhiteA.x, kWhiteA.y); }
void KsRGBPrimaries::setWhiteB() { setWhite(kWhiteB.x, kWhiteB.y); }
void KsRGBPrimaries::setWhiteC() { setWhite(kWhiteC.x, kWhiteC.y); }
void KsRGBPrimaries::setWhiteE() { setWhite(kWhiteE.x, kWhiteE.y); }
void KsRGBPrimaries::setWhiteD50() { setWhite(kWhiteD50.x, kWhiteD50.y); }
void KsRGBPrimaries::setWhiteD55() { setWhite(kWhiteD55.x, kWhiteD55.y); }
void KsRGBPrimaries::setWhiteD65() { setWhite(kWhiteD65.x, kWhiteD65.y); }
void KsRGBPrimaries::setWhiteD75() { setWhite(kWhiteD75.x, kWhiteD75.y); }
void KsRGBPrimaries::setWhiteF1() { setWhite(kWhiteF[0].x, kWhiteF[0].y); }
void KsRGBPrimaries::setWhiteF2() { setWhite(kWhiteF[1].x, kWhiteF[1].y); }
void KsRGBPrimaries::setWhiteF3() { setWhite(kWhiteF[2].x, kWhiteF[2].y); }
void KsRGBPrimaries::setWhiteF4() { setWhite(kWhiteF[3].x, kWhiteF[3].y); }
void KsRGBPrimaries::setWhiteF5() { setWhite(kWhiteF[4].x, kWhiteF[4].y); }
void KsRGBPrimaries::setWhiteF6() { setWhite(kWhiteF[5].x, kWhiteF[5].y); }
void KsRGBPrimaries::setWhiteF7() { setWhite(kWhiteF[6].x, kWhiteF[6].y); }
void KsRGBPrimaries::setWhiteF8() { setWhite(kWhiteF[7].x, kWhiteF[7].y); }
void KsRGBPrimaries::setWhiteF9() { setWhite(kWhiteF[8].x, kWhiteF[8].y); }
void KsRGBPrimaries::setWhiteF10() { setWhite(kWhiteF[9].x, kWhiteF[9].y); }
void KsRGBPrimaries::setWhiteF11() { setWhite(kWhiteF[10].x, kWhiteF[10].y); }
void KsRGBPrimaries::setWhiteF12() { setWhite(kWhiteF[11].x, kWhiteF[11].y); }

// Replaces all four points, so nothing of an earlier preset remains.
void KsRGBPrimaries::setAll(const KsPointF& white, const KsPointF& red, const KsPointF& green,
                            const KsPointF& blue)
{
    setWhite(white);
    setRed(red);
    setGreen(green);
    setBlue(blue);
}

void KsRGBPrimaries::setSRGB()
{
    setAll(kWhiteD65, KsPointF(0.64f, 0.33f), KsPointF(0.30f, 0.60f), KsPointF(0.15f, 0.06f));
}

void KsRGBPrimaries::setAdobeRGB()
{
    // Differs from the sRGB preset only in its green point.
    setAll(kWhiteD65, KsPointF(0.64f, 0.33f), KsPointF(0.21f, 0.71f), KsPointF(0.15f, 0.06f));
}

void KsRGBPrimaries::setBruceRGB()
{
    setAll(kWhiteD65, KsPointF(0.64f, 0.33f), KsPointF(0.28f, 0.65f), KsPointF(0.15f, 0.06f));
}

void KsRGBPrimaries::setCIERGB()
{
    setAll(kWhiteE, KsPointF(0.735f, 0.265f), KsPointF(0.274f, 0.717f), KsPointF(0.167f, 0.009f));
}

void KsRGBPrimaries::setColorMatchRGB()
{
    setAll(kWhiteD50, KsPointF(0.63f, 0.34f), KsPointF(0.295f, 0.605f), KsPointF(0.15f, 0.075f));
}

void KsRGBPrimaries::setProPhotoRGB()
{
    // Red and green both have x + y = 1, which leaves no z component: 0.7347 + 0.2653 and 0.1596 +
    // 0.8404. Blue lies almost on the x axis, with y = 0.0001.
    setAll(kWhiteD50, KsPointF(0.7347f, 0.2653f), KsPointF(0.1596f, 0.8404f), KsPointF(0.0366f, 0.0001f));
}

void KsRGBPrimaries::setWideGamutRGB()
{
    setAll(kWhiteD50, KsPointF(0.735f, 0.265f), KsPointF(0.115f, 0.826f), KsPointF(0.157f, 0.018f));
}

// The NTSC (1953) primaries are defined against illuminant C, not D50.
void KsRGBPrimaries::setNTSC()
{
    setAll(kWhiteC, KsPointF(0.67f, 0.33f), KsPointF(0.21f, 0.71f), KsPointF(0.14f, 0.08f));
}

// The internal working space uses the ProPhoto primaries and D50 white.
void KsRGBPrimaries::setInternal() { setProPhotoRGB(); }
