#pragma once

class KsMetadata;
class KsTiffIFD;

// The EXIF and interoperability directories of a TIFF block: their values
// into the EXIF and auxiliary schemas at priority 1, the maker note kept
// and handed to its reader.
class KsExifIFD
{
public:
    static void read(const KsTiffIFD& ifd, KsMetadata& metadata);
    static void readInteroperability(const KsTiffIFD& ifd, KsMetadata& metadata);

private:
    static void readExposure(const KsTiffIFD& ifd, KsMetadata& metadata);
    static void readCapture(const KsTiffIFD& ifd, KsMetadata& metadata);
    static void readLens(const KsTiffIFD& ifd, KsMetadata& metadata);
    static void readMakernote(const KsTiffIFD& ifd, KsMetadata& metadata);
};
