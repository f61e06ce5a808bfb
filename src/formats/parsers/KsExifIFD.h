#pragma once

#include <QByteArray>
#include <QString>

class KsMetadata;
class KsTiffIFD;

// The EXIF and interoperability directories of a TIFF block: their values
// into the EXIF and auxiliary schemas at priority 1, the maker note kept
// and handed to its reader.
class KsExifIFD
{
public:
    static void read(const KsTiffIFD& ifd, KsMetadata& metadata);
    // The capture values that TIFF/EP places in IFD0 itself.
    static void readTiffEp(const KsTiffIFD& ifd, KsMetadata& metadata);
    static void readInteroperability(const KsTiffIFD& ifd, KsMetadata& metadata);
    // A text of the EXIF encoded form: an 8-byte character-code header
    // ("ASCII", "UNICODE", ...) followed by the text, cut at a NUL.
    static QString encodedText(const QByteArray& bytes);

private:
    static void readExposure(const KsTiffIFD& ifd, KsMetadata& metadata);
    static void readCapture(const KsTiffIFD& ifd, KsMetadata& metadata);
    static void readLens(const KsTiffIFD& ifd, KsMetadata& metadata);
    static void readMakernote(const KsTiffIFD& ifd, KsMetadata& metadata);
};
