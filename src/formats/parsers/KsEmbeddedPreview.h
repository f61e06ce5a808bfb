#pragma once

// The JPEG previews and thumbnails that cameras embed in their files,
// found through the metadata record's directory records (and the
// Photoshop thumbnail) and decoded for display. Every result is a 32-bit
// RGB QImage whose larger side is at most the requested size (never
// enlarged; a size of 0 or less keeps the stored size), converted from
// the space of the previews (KsMetadata::previewColorProfile) into the
// requested profile. A file without a usable stream gives a null image.
// A stream that looks like a JPEG but does not decode is passed over for
// the next one; when none decodes the first failure is thrown as a KsEx
// naming the file. A stream whose header claims a frame larger than its
// data could hold (or a thumbnail larger than any thumbnail) fails so
// before it is decoded, and decoding stops where the data break off.

#include "color/KsColorProfile.h"

#include <QImage>
#include <QList>
#include <QString>

#include <cstdint>

class KsMetadata;

// One embedded JPEG stream of a file: its directory record's name (or
// "Photoshop" or "Main image"), where its bytes lie and its frame size.
struct KsEmbeddedJpeg
{
    QString name;
    int64_t position = -1; // -1: the bytes are held in memory
    uint32_t length = 0;
    QByteArray bytes;
    int width = 0;
    int height = 0;
    // The fewest bytes that could hold the frame the header claims; a
    // shorter stream is refused before it is decoded.
    int64_t leastBytes = 0;
    bool thumbnail = false;
    bool makernote = false;
    bool mainImage = false;
};

// The streams of the file that a JPEG decoder can read (baseline or
// progressive frames, inside the file), as the loaders try them:
// thumbnails smallest first, the others largest first.
QList<KsEmbeddedJpeg> ksEmbeddedJpegs(KsMetadata& metadata, const QString& path, bool thumbnails);

// For a size above 160 the large preview first and the thumbnail second,
// else the other way round.
QImage loadEmbeddedPreview(KsMetadata& metadata, const QString& path, int size, const KsColorProfileRef& profile);
// The largest preview; for a JPEG file that is not raw, its own image
// (in KsMetadata::colorProfile with sRGB as the fallback) counts too.
QImage loadLargePreview(KsMetadata& metadata, const QString& path, int size, const KsColorProfileRef& profile);
// The small thumbnails: records flagged as thumbnails, directory streams
// of at most 256 pixels a side and the Photoshop thumbnail.
QImage loadThumbnail(KsMetadata& metadata, const QString& path, int size, const KsColorProfileRef& profile);

// A copy of the image turned and mirrored by the record's TIFF
// orientation (2 to 8); any other value, or none, leaves it unchanged.
QImage ksOrientByMetadata(const QImage& image, const KsMetadata& metadata);
