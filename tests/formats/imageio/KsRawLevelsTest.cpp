/*
 * Checks the black and white level rules on hand-filled inputs, without a raw file or a decoder. A
 * table row names a camera, a format key and a few file facts, together with the level expected
 * from them. Black rows are turned into inputs by inputsOf, while the white test fills its inputs
 * in its own loop, since the two tables vary different facts. Rows that no rule matches expect the
 * library's own level back.
 */
#include "formats/imageio/KsRawLevels.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
// One row of the black table. The library black is a single number that inputsOf spreads over the
// planes, whereas the expected black has one value per plane, because some cameras differ between
// planes. A compression, bits or gainControl of -1 stands for a tag that is not set.
struct LevelCase
{
    const char* what;
    const char* make;
    const char* model;
    const char* formatKey;
    int width;
    bool compressed;
    uint16_t libraryBlack;
    bool hasIfd0;
    int compression;
    int bits;
    int gainControl;
    std::array<uint16_t, 4> black;
};

KsRawLevelInputs inputsOf(const LevelCase& c)
{
    KsRawLevelInputs in;
    in.make = QLatin1String(c.make);
    in.model = QLatin1String(c.model);
    in.facts.formatKey = QLatin1String(c.formatKey);
    in.facts.hasIfd0 = c.hasIfd0;
    in.facts.ifd0Compression = c.compression;
    in.facts.ifd0BitsPerSample = c.bits;
    in.facts.gainControl = c.gainControl;
    in.libraryWidth = c.width;
    in.compressed = c.compressed;
    in.libraryMaximum = 16383;
    // The planes start out equal, so an uneven result such as 147, 158, 157, 151 can only come
    // from a rule.
    for (uint16_t& b : in.libraryBlack)
        b = c.libraryBlack;
    return in;
}
} // namespace

TEST(KsRawLevels, BlackLevelRules)
{
    // Uncompressed Sony ARW rows with a library black of 0 fit 128 << (bits - 12), with bits held
    // to 12..16: 14 bits give 512, 8 bits give 128 and 30 bits give 128 << 4 = 2048. The narrow
    // 3888 sensor and the row without IFD0 keep the library's 0. DMC-GX80 begins with the whole
    // name DMC-GX8, yet must give 143 and not 136, so the order in which models are matched
    // matters.
    const LevelCase cases[] = {
        {"Nikon P7100, GainControl 2", "NIKON", "COOLPIX P7100", "NEF", 3000, false, 200, false, -1, -1, 2, {200, 200, 200, 200}},
        {"Nikon P7000, GainControl unset", "Nikon", "COOLPIX P7000", "NEF", 3000, false, 200, false, -1, -1, -1, {0, 0, 0, 0}},
        {"Nikon P7100 as DNG", "Nikon", "COOLPIX P7100", "DNG", 3000, false, 200, false, -1, -1, -1, {200, 200, 200, 200}},
        {"Sony ILCA-68", "SONY", "ILCA-68", "ARW", 6000, true, 0, true, 1, 12, -1, {128, 128, 128, 128}},
        {"Sony uncompressed, Compression 1", "SONY", "ILCE-7", "ARW", 6000, false, 0, true, 1, 14, -1, {512, 512, 512, 512}},
        {"Sony same file as DNG", "SONY", "ILCE-7", "DNG", 6000, false, 300, true, 1, 14, -1, {300, 300, 300, 300}},
        {"Sony uncompressed, black 0, 14 bits", "SONY", "ILCE-7", "ARW", 6000, false, 0, true, 32767, 14, -1, {512, 512, 512, 512}},
        {"Sony uncompressed, black 0, bits unset", "SONY", "ILCE-7", "ARW", 6000, false, 0, true, 32767, -1, -1, {128, 128, 128, 128}},
        {"Sony uncompressed, black 0, 8 bits clamped", "SONY", "ILCE-7", "ARW", 6000, false, 0, true, 32767, 8, -1, {128, 128, 128, 128}},
        {"Sony uncompressed, black 0, 30 bits clamped", "SONY", "ILCE-7", "ARW", 6000, false, 0, true, 32767, 30, -1, {2048, 2048, 2048, 2048}},
        {"Sony compressed, black 0", "SONY", "ILCE-7", "ARW", 6000, true, 0, true, 32767, 12, -1, {512, 512, 512, 512}},
        {"Sony compressed, black set", "SONY", "ILCE-7", "ARW", 6000, true, 128, true, 32767, 12, -1, {128, 128, 128, 128}},
        {"Sony narrow sensor", "SONY", "DSC-RX100", "ARW", 3888, false, 0, true, 1, 12, -1, {0, 0, 0, 0}},
        {"Sony without IFD0.0", "SONY", "ILCE-7", "ARW", 6000, false, 0, false, 1, 12, -1, {0, 0, 0, 0}},
        {"Panasonic DC-G9", "Panasonic", "DC-G9", "RW2", 5000, false, 0, false, -1, -1, -1, {141, 141, 141, 141}},
        {"Panasonic DMC-G7", "Panasonic", "DMC-G7", "RW2", 5000, false, 0, false, -1, -1, -1, {147, 158, 157, 151}},
        {"Panasonic DMC-GX80 before DMC-GX8", "Panasonic", "DMC-GX80", "RW2", 5000, false, 0, false, -1, -1, -1, {143, 143, 143, 143}},
        {"Panasonic DMC-G85", "Panasonic", "DMC-G85", "RW2", 5000, false, 0, false, -1, -1, -1, {143, 143, 143, 143}},
        {"Panasonic DMC-GX8", "Panasonic", "DMC-GX8", "RW2", 5000, false, 0, false, -1, -1, -1, {136, 136, 136, 136}},
        {"Panasonic DMC-ZS100", "Panasonic", "DMC-ZS100", "RW2", 5000, false, 0, false, -1, -1, -1, {141, 145, 145, 141}},
        {"Panasonic model is case-sensitive", "Panasonic", "dmc-gx8", "RW2", 5000, false, 7, false, -1, -1, -1, {7, 7, 7, 7}},
        {"Panasonic as DNG", "Panasonic", "DC-G9", "DNG", 5000, false, 7, false, -1, -1, -1, {7, 7, 7, 7}},
        {"Hasselblad Lunar, any case, any key", "Hasselblad", "lunar", "DNG", 6000, false, 0, false, -1, -1, -1, {129, 130, 130, 132}},
        {"unlisted camera keeps the library's black", "Canon", "EOS 5D", "CR2", 4000, true, 1024, true, 6, 14, -1, {1024, 1024, 1024, 1024}},
    };
    for (const LevelCase& c : cases) {
        uint16_t black[4];
        ksRawBlackLevels(inputsOf(c), black);
        // Copying into a std::array compares the planes as one value, where a plain array would
        // compare addresses. The outer parentheses keep the commas from splitting the macro's
        // arguments.
        EXPECT_EQ((std::array<uint16_t, 4>{black[0], black[1], black[2], black[3]}), c.black) << c.what;
    }
}

TEST(KsRawLevels, WhiteLevelRules)
{
    struct Case
    {
        const char* what;
        const char* make;
        const char* model;
        const char* key;
        bool hasIfd0;
        int compression;
        // -1 means that there is no such level, and the library's maximum then stands.
        int auxWhite;
        int iso;
        uint16_t white;
    };
    // The RX1RM2 rows expect the larger of the auxiliary level and the library's 16000, so 16300
    // wins and 4000 loses. ILCE-7M3 drops to 4157 for an ARW with IFD0 whose Compression is not 1.
    // The ZS100 and TZ101 rows depend on ISO: 80 gives 2950, 100 gives 3350, and 125 is back at
    // the library's value.
    const Case cases[] = {
        {"RX1RM2 with a larger aux level", "SONY", "DSC-RX1RM2", "ARW", true, 1, 16300, 0, 16300},
        {"RX1RM2 with a smaller aux level", "SONY", "DSC-RX1RM2", "ARW", true, 1, 4000, 0, 16000},
        {"RX1RM2 without aux level", "SONY", "DSC-RX1RM2", "ARW", true, 1, -1, 0, 16000},
        {"ILCE-7M3 compressed", "SONY", "ILCE-7M3", "ARW", true, 32767, -1, 0, 4157},
        {"ILCE-7M3 Compression unset", "SONY", "ILCE-7M3", "ARW", true, -1, -1, 0, 4157},
        {"ILCE-7M3 uncompressed", "SONY", "ILCE-7M3", "ARW", true, 1, -1, 0, 16000},
        {"ILCE-7M3 without IFD0.0", "SONY", "ILCE-7M3", "ARW", false, -1, -1, 0, 16000},
        {"ILCE-7M3 as DNG", "SONY", "ILCE-7M3", "DNG", true, -1, -1, 0, 16000},
        {"DMC-ZS100 ISO 80", "Panasonic", "DMC-ZS100", "RW2", false, -1, -1, 80, 2950},
        {"DMC-TZ101 ISO 100", "Panasonic", "DMC-TZ101", "RW2", false, -1, -1, 100, 3350},
        {"DMC-ZS100 ISO 125", "Panasonic", "DMC-ZS100", "RW2", false, -1, -1, 125, 16000},
    };
    for (const Case& c : cases) {
        KsRawLevelInputs in;
        in.make = QLatin1String(c.make);
        in.model = QLatin1String(c.model);
        in.facts.formatKey = QLatin1String(c.key);
        in.facts.hasIfd0 = c.hasIfd0;
        in.facts.ifd0Compression = c.compression;
        in.facts.auxWhiteLevel = c.auxWhite;
        in.facts.iso = c.iso;
        // This lies between the two auxiliary levels and equals no rule's own value, so an
        // expected 16000 shows that the library's maximum came through.
        in.libraryMaximum = 16000;
        EXPECT_EQ(ksRawWhiteLevel(in), c.white) << c.what;
    }
}
