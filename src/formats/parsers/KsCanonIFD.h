#pragma once

#include <QVector>

#include <cstdint>

class KsMetadata;
class KsTiffIFD;

// The Canon maker note: the lens type, focal range and ISO speed of the
// camera-settings record, the lens model text and the as-shot
// white-balance levels of the colour-data record.
class KsCanonIFD
{
public:
    static void read(const KsTiffIFD& ifd, KsMetadata& metadata);

    // The lens values and ISO speed of a camera-settings record given as its 16-bit
    // values (the maker note's tag 0x0001, the CRW's record 0x102d).
    static void readCameraSettings(const QVector<uint16_t>& values, KsMetadata& metadata);

    // The shot information given as its 16-bit values (the maker note's
    // tag 0x0004, the CRW's record 0x102a): the aperture and exposure time
    // as APEX values with the f-number and time they give, at priority 1;
    // and the ISO speed it implies, returned (0 when it names none) for
    // the caller to use where the camera settings named none.
    static int readShotInfo(const QVector<uint16_t>& values, KsMetadata& metadata);

    // A Canon exposure value: 32 units a stop, the fraction codes 12 and
    // 20 standing for one and two thirds.
    static double canonEv(int16_t value);

    // Index (in 16-bit values) of the as-shot R, G, G, B levels in a
    // colour-data record of that many values; -1 for a layout not known.
    static int asShotLevelsIndex(uint32_t count);

private:
    static void readLevels(const KsTiffIFD& ifd, KsMetadata& metadata);
};
