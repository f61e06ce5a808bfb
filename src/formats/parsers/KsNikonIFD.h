#pragma once

#include <QByteArray>

class KsMetadata;
class KsTiffIFD;

// The Nikon maker note: the four auxiliary items of the Nikon lens key
// from the lens data block (tag 0x0098) and the lens type (tag 0x0083),
// the lens's focal range and apertures, the white-balance levels of the
// shot, the ISO speed (of the ISO tag, else of the ISO-info record) and
// the preview directory (tag 0x0011) as the record "NikonPreview".
class KsNikonIFD
{
public:
    static void read(const KsTiffIFD& ifd, KsMetadata& metadata);

    // Lens data of a block in its plain layout (versions "0100", "0101",
    // and a descrambled "0201" to "0204"); false without a lens ID.
    static bool applyLensData(const QByteArray& block, KsMetadata& metadata);

private:
    static void readLevelsAndIso(const KsTiffIFD& ifd, KsMetadata& metadata);
    static void readLensData(const KsTiffIFD& ifd, KsMetadata& metadata);
    static void readLensInfo(const KsTiffIFD& ifd, KsMetadata& metadata);
    static void readPreview(const KsTiffIFD& ifd, KsMetadata& metadata);
};
