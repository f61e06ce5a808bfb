#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class KsMetadata;
class KsTiffIFD;

// The Olympus maker note: the lens type (tag 0x0201) of its equipment
// directory, written as the keys of the Olympus lens table are, with the
// lens's focal and aperture range, model and serial number beside it; the
// white-balance levels of the shot (the main directory's red and blue
// balance, or those of the image-processing directory), the thumbnail of
// tag 0x0100 ("OlympusThumbnail") and the preview that the camera-settings
// directory locates ("OlympusPreview3").
class KsOlympusIFD
{
public:
    static void read(const KsTiffIFD& ifd, KsMetadata& metadata);

private:
    // The directory that a tag points at or holds; null when it is absent
    // or unreadable (the reason then goes to the record's errors).
    static std::unique_ptr<KsTiffIFD> subDirectory(const KsTiffIFD& ifd, uint16_t tag, const QString& name,
                                                   KsMetadata& metadata);
};
