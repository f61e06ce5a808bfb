#pragma once

#include <QByteArray>
#include <QString>

class KsByteStream;

// The lens bytes that LibRaw's maker-note parsing finds in a Nikon file,
// where the note's lens data is scrambled: lens ID number, f-stops, the
// shortest and longest focal length, the apertures at both, and the MCU
// version, in the order of the plain lens data block.
struct KsNikonLensInfo
{
    QByteArray lensData;
};

// Runs LibRaw's identification over the stream's bytes through the one
// LibRaw wrapper (KsLibRawDecoder), which reads them from the stream a
// piece at a time. LibRaw reads the maker note also of files it cannot
// decode (a camera JPEG): true whenever it found the lens data there. The
// stream position is lost.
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

// The XYZ-to-camera matrix (nine values, row by row: camera R, G, B; each
// X, Y, Z) that LibRaw's identification finds for the stream's file: a
// DNG's own colour matrix, else LibRaw's built-in one for the camera.
// False when LibRaw does not recognise the bytes or has no matrix.
bool ksLibRawCameraMatrix(KsByteStream& stream, float matrix[9]);

// LibRaw's built-in matrix for a maker (LibRaw's maker name, such as
// "Canon", "Phase One", "OmniVison") and a model spelled as LibRaw's
// colour table spells it. False when LibRaw has no numbers for it.
bool ksLibRawBuiltinMatrix(const QString& maker, const QString& model, float matrix[9]);
