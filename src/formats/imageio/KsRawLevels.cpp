/*
 * Starts from the decoder's black and white levels and replaces them for certain makes and models,
 * using the file's recorded facts where a model alone does not decide. Both entry points read
 * nothing but their input, so they can be called in any order; within the black rules a later
 * match overwrites an earlier one. Whether white ends up above black is not checked here but in
 * the scaler's constructor, which throws.
 */
#include "formats/imageio/KsRawLevels.h"

#include <algorithm>
#include <initializer_list>

namespace
{
bool makeHas(const KsRawLevelInputs& in, const char* text)
{
    return in.make.contains(QLatin1String(text), Qt::CaseInsensitive);
}

bool modelHasAny(const KsRawLevelInputs& in, std::initializer_list<const char*> texts)
{
    // A listed text may stand anywhere in the model name, so a short name also matches longer ones
    // that contain it.
    for (const char* text : texts)
        if (in.model.contains(QLatin1String(text), Qt::CaseSensitive))
            return true;
    return false;
}

bool notDng(const KsRawLevelInputs& in) { return in.facts.formatKey != QLatin1String("DNG"); }

void setAll(uint16_t black[4], uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    black[0] = a;
    black[1] = b;
    black[2] = c;
    black[3] = d;
}

bool libraryBlackIsZero(const KsRawLevelInputs& in)
{
    return std::all_of(in.libraryBlack, in.libraryBlack + 4, [](uint16_t v) { return v == 0; });
}

// 128 scaled to the stored bit depth. The depth comes from the file, so it
// is kept to 12..16 bits: a smaller value would shift by a negative count.
uint16_t sonyBlackForDepth(int bits)
{
    // A negative depth counts as 12 bits. So 12 gives 128, 14 gives 128 << 2 = 512 and 16 gives
    // 2048.
    const int b = std::clamp(bits < 0 ? 12 : bits, 12, 16);
    return uint16_t(128 << (b - 12));
}

bool sonyRules(const KsRawLevelInputs& in, uint16_t black[4])
{
    if (!makeHas(in, "Sony") || !notDng(in) || in.libraryWidth <= 3888 || !in.facts.hasIfd0)
        return false;
    // The first match decides. A black reported by the decoder survives here if the data is
    // compressed, or if IFD0's compression is not 1; the last two branches act only when all four
    // blacks are zero.
    if (modelHasAny(in, {"ILCA-68"}))
        setAll(black, 128, 128, 128, 128);
    else if (!in.compressed && in.facts.ifd0Compression == 1)
        setAll(black, 512, 512, 512, 512);
    else if (!in.compressed && libraryBlackIsZero(in)) {
        const uint16_t v = sonyBlackForDepth(in.facts.ifd0BitsPerSample);
        setAll(black, v, v, v, v);
    } else if (in.compressed && libraryBlackIsZero(in))
        setAll(black, 512, 512, 512, 512);
    return true;
}

void panasonicRules(const KsRawLevelInputs& in, uint16_t black[4])
{
    if (!makeHas(in, "Panasonic") || !notDng(in))
        return;
    // The order matters: "DMC-GX8" is contained in "DMC-GX80" and "DMC-GX85", so these must be
    // tested before it, or they would get 136 instead of 143.
    if (modelHasAny(in, {"DC-G9"}))
        setAll(black, 141, 141, 141, 141);
    else if (modelHasAny(in, {"DMC-G7"}))
        setAll(black, 147, 158, 157, 151);
    else if (modelHasAny(in, {"DMC-GX80", "DMC-GX85", "DMC-G80", "DMC-G85"}))
        setAll(black, 143, 143, 143, 143);
    else if (modelHasAny(in, {"DMC-GX8"}))
        setAll(black, 136, 136, 136, 136);
    else if (modelHasAny(in, {"DMC-TZ101", "DMC-ZS100", "DMC-TZ100"}))
        setAll(black, 141, 145, 145, 141);
}
} // namespace

void ksRawBlackLevels(const KsRawLevelInputs& in, uint16_t black[4])
{
    std::copy(in.libraryBlack, in.libraryBlack + 4, black);
    if (makeHas(in, "Nikon") && notDng(in) && modelHasAny(in, {"P7000", "P7100"})) {
        // With a gain control of 2 the decoder's black stands; any other value sets it to zero.
        if (in.facts.gainControl != 2)
            setAll(black, 0, 0, 0, 0);
        return;
    }
    sonyRules(in, black);
    panasonicRules(in, black);
    // This rule has no DNG test, so it applies to DNG files as well.
    if (makeHas(in, "Hasselblad") && in.model.contains(QLatin1String("Lunar"), Qt::CaseInsensitive))
        setAll(black, 129, 130, 130, 132);
}

uint16_t ksRawWhiteLevel(const KsRawLevelInputs& in)
{
    uint16_t white = in.libraryMaximum;
    if (makeHas(in, "Sony") && notDng(in)) {
        // The recorded level can raise white but not lower it; a negative one counts as absent.
        // The clamp keeps a larger number from wrapping in 16 bits.
        if (modelHasAny(in, {"RX1RM2"}) && in.facts.auxWhiteLevel >= 0)
            white = uint16_t(std::clamp(std::max<int>(white, in.facts.auxWhiteLevel), 0, 65535));
        if (modelHasAny(in, {"ILCE-7M3", "ILCE-7RM3", "ILCE-6400", "DSC-RX10M4", "DSC-RX100M5", "DSC-RX100M6"})
            && in.facts.hasIfd0 && in.facts.ifd0Compression != 1)
            white = 4157;
    }
    if (makeHas(in, "Panasonic") && notDng(in) && modelHasAny(in, {"DMC-TZ101", "DMC-ZS100"})) {
        // At other ISO values the decoder's maximum stands.
        if (in.facts.iso == 80)
            white = 2950;
        else if (in.facts.iso == 100)
            white = 3350;
    }
    return white;
}
