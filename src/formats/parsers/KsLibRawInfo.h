#pragma once

#include <QString>

class KsByteStream;

// Lens values that LibRaw's maker-note parsing finds in a Nikon file,
// where the note's lens data is scrambled.
struct KsNikonLensInfo
{
    int idNumber = 0;
    int fStops = 0; // in twelfths of a stop
    int mcuVersion = 0;
    float minFocal = 0, maxFocal = 0;
    float minFocalAperture = 0, maxFocalAperture = 0;
};

// Runs LibRaw's identification over the stream's bytes (in place for a
// mapped stream, else a copy of at most 512 MiB). False when LibRaw does
// not recognise them. The stream position is lost.
bool ksLibRawNikonLens(KsByteStream& stream, KsNikonLensInfo& lens);

// What LibRaw's identification names: the camera and the raw size.
struct KsLibRawIdentity
{
    QString make;
    QString model;
    int width = 0;
    int height = 0;
};

// False when LibRaw does not recognise the stream's bytes.
bool ksLibRawIdentify(KsByteStream& stream, KsLibRawIdentity& identity);

// The sensor white level that LibRaw reads from a Sony raw file's private
// directory (its linear maximum); false when LibRaw does not recognise the
// bytes or names none.
bool ksLibRawSonyWhiteLevel(KsByteStream& stream, int& level);
