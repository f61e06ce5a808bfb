#pragma once

class KsMetadata;
class KsTiffIFD;

// The GPS directory of a TIFF block: its values into the GPS schema at
// priority 1. Coordinates keep their hemisphere letter apart from the
// unsigned degrees; the UTC time stamp takes its date from the GPS date
// stamp, else from the capture dates of the EXIF directory, and is left
// out when no date is known.
class KsGpsIFD
{
public:
    static void read(const KsTiffIFD& ifd, KsMetadata& metadata);

private:
    static void readPosition(const KsTiffIFD& ifd, KsMetadata& metadata);
    static void readMotion(const KsTiffIFD& ifd, KsMetadata& metadata);
    static void readFix(const KsTiffIFD& ifd, KsMetadata& metadata);
    static void readTimeStamp(const KsTiffIFD& ifd, KsMetadata& metadata);
};
