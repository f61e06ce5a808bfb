/*
 * Drives the make, model and lens key normalizers through one table of names and exact expected
 * keys, then gives each of the three a null string. The rows hold function pointers, so a single
 * loop covers all of them as long as they share one signature.
 */
#include "formats/metadata/KsNameKeys.h"

#include <gtest/gtest.h>

// The keys are stored on disk by the trained-preset stores: every expected
// text here is part of that format.
TEST(KsNameKeysTest, StoredKeyForms)
{
    // In these rows spaces, brackets, slashes, dots and asterisks are dropped, and a hyphen
    // becomes an underscore unless it goes away with a shortened word: "[x]*-a/b" ends as "x_ab".
    // Lens keys also turn the "mm" after a focal length into an underscore, so "EF 50mm f/1.4"
    // starts "EF50_f14". A maker's name alone is accepted as a model and yields an empty key.
    const struct {
        QString (*normalize)(const QString&);
        const char* name;
        const char* key;
    } cases[] = {
        {normalizeMakeKey, "NIKON CORPORATION", "Ni"},
        {normalizeMakeKey, "Canon", "Ca"},
        {normalizeMakeKey, "FUJIFILM", "Fu"},
        {normalizeMakeKey, "Phase One", "Ph1"},
        {normalizeMakeKey, "KONICA MINOLTA", "KonMi"},
        {normalizeMakeKey, "OLYMPUS IMAGING CORP.", "OlIMAGINGCORP"},
        {normalizeMakeKey, "SAMSUNG", "SAMSUNG"},
        {normalizeMakeKey, "Hasselblad", "Hasselblad"},
        {normalizeMakeKey, "Leica Camera AG (Wetzlar) [x]*-a/b", "LeiCameraAGWetzlarx_ab"},
        {normalizeModelKey, "Canon EOS 5D Mark II", "5DMarkII"},
        {normalizeModelKey, "NIKON D800", "D800"},
        {normalizeModelKey, "Canon EOS DIGITAL REBEL XTi", "RebelXTi"},
        {normalizeModelKey, "Canon PowerShot G12", "G12"},
        {normalizeModelKey, "Canon EOS Kiss X4", "X4"},
        {normalizeModelKey, "ILCE-7", "ILCE_7"},
        {normalizeModelKey, "Canon", ""},
        {normalizeModelKey, "DMC-FZ1000 (a.b) [c]*/", "DMC_FZ1000abc"},
        {normalizeLensKey, "EF24-105mm f/4L IS USM", "EF24_105_f4LISUSM"},
        {normalizeLensKey, "Canon EF 50mm f/1.4 USM", "EF50_f14USM"},
        {normalizeLensKey, "Sigma 17-70mm F2.8-4 DC Macro OS HSM", "Sgma17_70_F28_4DCMcrOSHSM"},
        {normalizeLensKey, "Minolta/Sony", "MnltSny"},
        {normalizeLensKey, "Olympus M.Zuiko", "OlyMZuiko"},
        {normalizeLensKey, "OLYMPUS ZUIKO DIGITAL 14-42mm", "OlyZuiDgtl14_42_"},
        {normalizeLensKey, "Hyperzoom", "Hyper"},
        {normalizeLensKey, "Tamron SP AF 17-50mm Zoom-Model A16", "TmrnSPAF17_50_A16"},
        {normalizeLensKey, "smc PENTAX-DA Fish-Eye 10-17mm Limited", "smcPtx_DAFish10_17_Ltd"},
        {normalizeLensKey, "Carl Zeiss Distagon T* 2.8/21 ZE", "CZDistagonT2821ZE"},
    };
    for (const auto& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the trace names the input behind each
        // failure.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.normalize(QString::fromUtf8(c.name)), QString::fromUtf8(c.key));
    }
    // QString compares null and empty as equal, so a normalizer may return either here.
    for (auto* f : {normalizeMakeKey, normalizeModelKey, normalizeLensKey})
        EXPECT_EQ(f(QString()), QString());
}
