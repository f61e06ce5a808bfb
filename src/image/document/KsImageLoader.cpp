/*
 * Fills a KsImage from an image file and produces previews. On the scanline path a reader's rows
 * are packed one at a time and go to a packed raster, directly or through a decimator, and the
 * base layer is created once the raster is complete. The raw path leaves reading to KsRawReader
 * and only attaches the result. Both hold the image's write lock while they build, and both return
 * without a base layer when the status is cancelled. Previews either render a temporary image or
 * decode rows directly.
 */
#include "image/document/KsImageLoader.h"

#include "core/KsAlignedArray.h"
#include "core/KsErrorText.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsPathUtils.h"
#include "core/KsStatus.h"
#include "core/KsStatusScope.h"
#include "core/KsWriteLocker.h"
#include "formats/imageio/KsDNGMonoReader.h"
#include "formats/imageio/KsImageIO.h"
#include "formats/imageio/KsRawReader.h"
#include "formats/imageio/KsReaderCloser.h"
#include "formats/imageio/KsScanlineFormat.h"
#include "image/document/KsImage.h"
#include "pixel/KsPackUnpackFunc.h"
#include "processing/stages/KsPackedRaster.h"
#include "processing/stages/KsXTransReader.h"

namespace {

QString suffixOf(const QString& path) { return ksFileExtension(ksFileNameOf(path)); }

// The stored layout's codes: colour model 0 grey, 1 RGB, 2 CMYK, 3 Lab.
int packedModelOf(int colorModel)
{
    switch (colorModel) {
    case KsPixelFormat::Gray: return 0;
    case KsPixelFormat::CMYK: return 2;
    case KsPixelFormat::Lab: return 3;
    default: return 1;
    }
}

// These codes agree with the ones initDecimator derives from the channel depth: 0 for 8 bits, 1
// for 16 and 2 for 32. Sample types not named here also give 0.
int packedSampleCodeOf(int sampleType)
{
    if (sampleType == KsPixelFormat::UInt16)
        return 1;
    if (sampleType == KsPixelFormat::Float32)
        return 2;
    return 0;
}

// The profile of the stored data: the file's own, else the record's (sRGB
// by default); grey data takes the grey default unless the profile is grey.
KsColorProfileRef inputProfileOf(const KsScanlineFormat& format, KsImage* image)
{
    KsColorProfileRef profile = format.fileProfile();
    if (!profile)
        profile = image->metadataRecord().colorProfile(KsColorProfile::sRGB());
    // This test follows the fallback above, so a grey file without a profile does not keep the
    // sRGB default either.
    if (format.format.colorModel() == KsPixelFormat::Gray && profile->colorSpace() != 6)
        profile = KsColorProfile::grayscaleGamma22();
    return profile;
}

void configureRaster(KsPackedRaster* raster, const KsFileReaderRef& reader, const KsScanlineFormat& format,
                     const KsColorProfileRef& profile, KsWriteLocker& locker)
{
    // The reader's dynamic type decides the source kind; the X-Trans test comes second and
    // overrides the kind set here.
    const bool mono = dynamic_cast<const KsDNGMonoReader*>(reader.get()) != nullptr;
    raster->setSourceKind(mono ? KsPackedRaster::MonoDngSource : KsPackedRaster::ImageFileSource);
    if (dynamic_cast<const KsXTransReader*>(reader.get()))
        raster->setSourceKind(KsPackedRaster::XTransSource);
    const KsPixelFormat& f = format.format;
    // Alpha counts as one more channel: CMYK with alpha gives 4 + 1 = 5, plain grey gives 1.
    const int colour = f.colorModel() == KsPixelFormat::Gray ? 1 : f.colorModel() == KsPixelFormat::CMYK ? 4 : 3;
    raster->setPixelFormat(colour + (f.hasAlpha() ? 1 : 0), f.hasAlpha(), packedModelOf(f.colorModel()),
                           packedSampleCodeOf(f.sampleType()));
    // The file's profile is the raster's automatic choice, so that the
    // raster keeps it when its settings return to "Auto".
    raster->setAutoProfile(profile, locker);
}

} // namespace

// --- Pre-halving adapter --------------------------------------------------------------

KsImageLoader::DecimatorAdapter::DecimatorAdapter(KsPackedRaster* raster, int level, KsWriteLocker& locker)
    : m_raster(raster)
    , m_level(level)
    , m_locker(locker)
{
}

void KsImageLoader::DecimatorAdapter::putScanline(int depth, const void* row, int width)
{
    if (depth == m_level)
        m_raster->putScanline(row, width, m_locker);
}

// --- Scanline path ----------------------------------------------------------------------

std::unique_ptr<KsDecimator> KsImageLoader::initDecimator(KsPackedRaster* raster, int width, int height, int limit,
                                                          int& outWidth, int& outHeight, KsWriteLocker& locker)
{
    // Counts the halvings. 6000 x 4000 with a limit of 1024 goes to 3000 x 2000 and then 1500 x
    // 1000, where both sides are below 2048, so n = 2. Odd sizes round down. The loop goes on
    // while either side is too large, but a 9000 x 1 image is not halved at all.
    int n = 0;
    int w = width;
    int h = height;
    // A halving that would leave a side without pixels is not made.
    while ((w >= 2 * limit || h >= 2 * limit) && w >= 2 && h >= 2) {
        ++n;
        w /= 2;
        h /= 2;
    }
    outWidth = n == 0 ? width : w;
    outHeight = n == 0 ? height : h;
    if (n == 0)
        return nullptr;
    int sampleCode = 0;
    switch (raster->channelDepth()) {
    case 8: sampleCode = 0; break;
    case 16: sampleCode = 1; break;
    case 32: sampleCode = 2; break;
    default: throw KsEx("KsImageIO::initDecimator: Unsupported channel depth");
    }
    KsDecimator::Description description;
    description.levelCount = n;
    description.everyLevel = 0;
    // Depths count from 0, so the last of n halvings is n - 1. The adapter keeps a plain pointer
    // to the raster and a reference to the locker, so both must outlive the decimator.
    description.adapter = KsRefPtr<KsDecimator::OutputAdapter>(new DecimatorAdapter(raster, n - 1, locker));
    description.width = width;
    description.height = height;
    description.channels = raster->channelCount();
    description.sampleType = sampleCode;
    // Model 3 is Lab, whose a and b values can be negative, so clamping at zero is left off for
    // it.
    description.clampAtZero = raster->colorModel() == 3 ? 0 : 1;
    std::unique_ptr<KsDecimator> decimator(new KsDecimator);
    decimator->initTop(description);
    return decimator;
}

void KsImageLoader::loadScanlineImage(const QString& path, int maxSize, const KsFileReaderRef& reader, KsImage* image,
                                      KsStatus* status)
{
    KsReaderCloser closer(reader);
    KsScanlineFormat format;
    auto* xtrans = dynamic_cast<KsXTransReader*>(reader.get());
    // The record is handed over before open, because a reader may already develop its file there.
    if (xtrans)
        xtrans->setMetadata(&image->metadataRecord());
    reader->open(path, format, status);
    // A reader that develops its file on open stops there on a cancel.
    if (status && status->isCancelled()) {
        closer.close(true);
        return;
    }
    KsStatusScope scope(status, 0, 100, true);
    const int rowBytes = KsImageIO::checkScanlineFormat(path, format);
    std::unique_ptr<KsPackUnpackFunc> pack(makePackUnpackFunc(format.format));
    // Both buffers have the byte size of one row as read, so a row's packed form has to fit in
    // rowBytes too.
    KsAlignedArray<uint8_t> rawRow(rowBytes);
    KsAlignedArray<uint8_t> packedRow(rowBytes);
    // Taken after open, so a slow open does not block other users of the image. The locker is
    // declared before the raster and the decimator and is therefore destroyed after them, which
    // the adapter's reference to it relies on.
    KsWriteLocker locker(image->lock());
    const KsColorProfileRef profile = inputProfileOf(format, image);
    KsRefPtr<KsPackedRaster> raster(new KsPackedRaster(image, locker));
    configureRaster(raster.get(), reader, format, profile, locker);
    if (xtrans) {
        float levels[3];
        xtrans->clipLevels(levels);
        image->setRawClipLevels(levels[0], levels[1], levels[2], 256.0f);
        image->setNoiseProfile(xtrans->noiseProfile());
    }
    int width = format.width;
    int height = format.height;
    std::unique_ptr<KsDecimator> decimator;
    // configureRaster has to run first, since initDecimator reads the raster's channel depth,
    // channel count and colour model. Width and height become the halved size here, while format
    // keeps the size of the file.
    if (maxSize >= 1)
        decimator = initDecimator(raster.get(), format.width, format.height, maxSize, width, height, locker);
    raster->setDimensions(width, height, locker);
    KsMetadata& record = image->metadataRecord();
    // The record takes the size of the raster, which is smaller than the file's after halving.
    record.tiff.ImageWidth.set(width, 1);
    record.tiff.ImageLength.set(height, 1);
    raster->beginFill(locker);
    if (status) {
        status->setRange(0, format.height);
        status->showMessage(tr("Transferring image data..."));
    }
    for (int r = 0; r < format.height; ++r) {
        // Progress is shown once per 1024 rows, as the middle of the block about to be read: row
        // 2048 reports 2560.
        if (status && r % 1024 == 0)
            status->showProgress(r + 512, QString());
        // Checked on each row. Leaving here skips endFill and createBaseLayer, so the partly
        // filled raster never becomes the image's source.
        if (status && status->isCancelled()) {
            closer.close(true);
            return;
        }
        // Each row of the file is read in order, even when the raster is smaller; the decimator
        // does the reduction.
        reader->readScanline(rawRow.data(), rowBytes);
        pack->pack(rawRow.data(), packedRow.data(), format.width);
        if (decimator)
            decimator->pushRow(packedRow.data());
        else
            raster->putScanline(packedRow.data(), format.width, locker);
    }
    if (decimator) {
        // Must come before endFill, so that rows the decimator still delivers reach the raster
        // while it is being filled.
        decimator->finish();
        decimator.reset();
    }
    raster->endFill(locker);
    closer.close(false);
    image->createBaseLayer(raster.get(), locker);
    image->loadCameraProfile(locker);
}

// --- Raw path ------------------------------------------------------------------------------

void KsImageLoader::loadRawImage(const QString& path, int maxSize, const KsFileReaderRef& rawReader, KsImage* image,
                                 KsStatus* status)
{
    // The reader serves for this check alone; openRaw is static and works from the path.
    if (!dynamic_cast<const KsRawReader*>(rawReader.get()))
        throw KsEx("KsImageLoader::loadRawImage: Not a raw reader");
    // Unlike on the scanline path, the lock is held during the whole open, because openRaw needs
    // the locker.
    KsWriteLocker locker(image->lock());
    const KsRefPtr<KsRaster> converter =
        KsRawReader::openRaw(path, maxSize, image, image->metadataRecord(), status, locker);
    if (!converter || (status && status->isCancelled()))
        return;
    image->createBaseLayer(converter.get(), locker);
    image->loadCameraProfile(locker);
}

// --- Previews ---------------------------------------------------------------------------------

QImage KsImageLoader::renderQImage(const QString& path, int limit, const KsColorProfileRef& outputProfile,
                                   KsStatus* status)
{
    try {
        KsRefPtr<KsImage> image(new KsImage);
        image->openFile(path, limit, nullptr, status);
        if (status && status->isCancelled())
            return QImage();
        return image->renderToQImage(limit, outputProfile);
    } catch (...) {
        // The caller shows no preview for a null image; the log says why.
        KsMessageLog::warning(QStringLiteral("Unable to render %1: %2").arg(path, ksCurrentErrorText()));
        return QImage();
    }
}

QImage KsImageLoader::loadQImage(const QString& path, int limit, const KsColorProfileRef& outputProfile,
                                 KsStatus* status)
{
    KsMetadata record;
    try {
        record.load(path, 0);
    } catch (...) {
        // Chosen by the suffix alone then.
    }
    const KsFileReaderRef reader = KsImageIO::readerForFile(path, &record);
    if (!reader)
        throw KsEx(tr("Don't know how to read file of type '%1'").arg(suffixOf(path)));
    // Files sent to renderQImage report failure as a null image, while an unknown type throws
    // above, so callers have to expect both.
    if (reader->isRaw() || record.hasOwnSettings())
        return renderQImage(path, limit, outputProfile, status);
    return KsImageIO::loadScanlinesToQImage(path, limit, reader, outputProfile, &record, status);
}
