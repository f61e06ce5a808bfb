#pragma once

#include "formats/imageio/KsImageFileFacts.h"

#include <QString>

#include <cstdint>

// What the black and white level rules look at: the record's values, the
// driver's make and model (the record's, or the decoder's when the record
// had none) and what the decoder found.
struct KsRawLevelInputs
{
    KsImageFileFacts facts;
    QString make;
    QString model;
    // Per plane (R, G1, G2, B), as the decoder reported them.
    uint16_t libraryBlack[4] = {0, 0, 0, 0};
    uint16_t libraryMaximum = 0;
    int libraryWidth = 0;
    bool compressed = false;
};

// Per-plane black levels corrected for the listed camera models.
void ksRawBlackLevels(const KsRawLevelInputs& in, uint16_t black[4]);
// The white level corrected for the listed camera models.
uint16_t ksRawWhiteLevel(const KsRawLevelInputs& in);
