#pragma once

#include "formats/imageio/KsFileWriter.h"

#include <QCoreApplication>
#include <QImage>

class KsColorTransform;
class KsOutputSettings;
class KsTiffFile;

// Renders an image into a TIFF file over libtiff: 8-bit, 16-bit or 32-bit
// floating-point samples, grey or RGB by the output profile, optional LZW
// or Deflate compression with a predictor, the output ICC profile, the
// stored camera maker note in the private tag 39999 "OriginalMakernote",
// and a thumbnail of at most 160 pixels as a second directory for images
// above 512 pixels each way. The XMP is embedded by the caller afterwards.
class KsTiffWriter : public KsFileWriter
{
    Q_DECLARE_TR_FUNCTIONS(KsTiffWriter)

public:
    KsFileWriterRef clone() const override;
    QString name() const override;
    QString filter() const override;
    QString defaultExtension() const override;
    // On failure the file is closed and removed before the KsEx leaves.
    void write(KsImageCore& image, const QString& path, KsMetadata& output, KsStatus* status) override;

    // Keeps libtiff's latest error message for the file.
    static void tiffWriterErrorHandler(KsTiffFile& file, const QString& message);

    // The largest side of the thumbnail directory.
    static constexpr int kThumbnailLimit = 160;

private:
    void writeFile(KsTiffFile& file, KsImageCore& image, const KsMetadata& output, KsStatus* status);
    void writeTags(KsTiffFile& file, const KsMetadata& output, bool gray);
    void writePixels(KsTiffFile& file, KsImageCore& image, const KsOutputSettings& settings,
                     const KsColorTransform& transform, KsStatus* status);
    void writeThumbnail(KsTiffFile& file, KsImageCore& image, bool gray);
};

// The image's picture no larger than the limit each way, upright, as a
// 32-bit RGB QImage through the built-in sRGB profile: rendered from the
// first pyramid level at which either side is below twice the limit (at
// most the last level), then scaled down to fit. Under the image's read
// lock; a null image when the image has nothing to render.
QImage ksRenderTiffThumbnail(KsImageCore& image, int limit);

// "tif" and "tiff" in any letter case.
bool ksIsTiffSuffix(const QString& suffix);
