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
