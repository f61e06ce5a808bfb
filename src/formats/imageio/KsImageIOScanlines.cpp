/*
 * Builds a preview image straight from a file's rows, one row at a time. loadScanlinesToQImage
 * opens the reader, has the announced layout checked, picks a number of halvings and then sends
 * the rows through packing and, when the image must shrink, a decimator to an adapter that fills
 * the QImage from the top down. The adapter converts a row in two steps, from file colours to
 * internal pixels and from those to the output profile. initInputTransform prepares the first step
 * and falls back to a default profile when the chosen one cannot be used.
 */
#include "formats/imageio/KsImageIO.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsPathUtils.h"
#include "core/KsStatus.h"
#include "core/KsStatusScope.h"
#include "formats/imageio/KsImageFileFacts.h"
#include "formats/imageio/KsReaderCloser.h"
#include "formats/imageio/KsScanlineFormat.h"
#include "formats/metadata/KsMetadata.h"
#include "pixel/KsPackUnpackFunc.h"
#include "pixel/KsPixelSpans.h"

#include <algorithm>
#include <memory>

namespace {

// 1 grey, 0 RGB, 2 CMYK, 3 Lab: the transform's profile-side formats.
int transformFormatOf(int colorModel)
{
    // Grey gives 0; RGB, like any model without a case of its own, gives 1.
    switch (colorModel) {
    case KsPixelFormat::Gray: return 0;
    case KsPixelFormat::CMYK: return 2;
    case KsPixelFormat::Lab: return 3;
    default: return 1;
    }
}

// The default of a colour model; null for CMYK and Lab, which have none.
KsColorProfileRef defaultProfileOf(int colorModel)
{
    if (colorModel == KsPixelFormat::RGB)
        return KsColorProfile::sRGB();
    if (colorModel == KsPixelFormat::Gray)
        return KsColorProfile::grayscaleGamma22();
    return KsColorProfileRef();
}

void buildToInternal(KsColorTransform& transform, const KsColorProfileRef& profile)
{
    transform.setProfile(profile);
    transform.initToInternal();
}

QString suffixOf(const QString& path) { return ksFileExtension(ksFileNameOf(path)); }

int sampleCodeOfBytes(int bytes)
{
    // These are the codes initInputTransform also uses for sample types, so 2 bytes give 1 as
    // UInt16 does there. A depth such as 8 bytes has no code and throws.
    switch (bytes) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default:
        throw KsEx("KsImageIO::loadScanlinesToQImage: Unsupported channel depth");
    }
}

// The number of halvings while the larger side is at least twice the
// limit, and the size they leave.
int previewHalvings(int width, int height, int limit, int& w, int& h)
{
    // With a limit of 1000, 6000 x 4000 becomes 3000 x 2000 and then 1500 x 1000; 1500 is below
    // 2000, so n is 2. The result may therefore still be larger than the limit. Integer division
    // drops an odd last row or column: 4001 becomes 2000.
    int n = 0;
    int d = std::max(width, height);
    w = width;
    h = height;
    // A halving that would leave a side without pixels is not made: a
    // very thin image keeps one row or column.
    while (d >= 2 * limit && w >= 2 && h >= 2) {
        d /= 2;
        w /= 2;
        h /= 2;
        ++n;
    }
    return n;
}

} // namespace

// --- Reader choice with a record ---------------------------------------------------

KsFileReaderRef KsImageIO::readerForFile(const QString& path, const KsMetadata* record)
{
    // The cast selects the overload that takes facts; a bare nullptr would fit both pointer types.
    if (!record)
        return readerForFile(path, static_cast<const KsImageFileFacts*>(nullptr));
    const KsImageFileFacts facts = ksImageFileFacts(*record);
    return readerForFile(path, &facts);
}

// --- Checks ---------------------------------------------------------------------------

int KsImageIO::checkScanlineFormat(const QString& path, const KsScanlineFormat& format)
{
    const int w = format.width;
    const int h = format.height;
    // Runs before any buffer is sized from these values. The product is formed in 64 bits because
    // two positive ints can overflow an int, as 50000 x 50000 does.
    if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide || int64_t(w) * int64_t(h) > kMaxImagePixels)
        throw KsEx(tr("Unsupported image size %1 x %2 in %3").arg(w).arg(h).arg(path));
    const KsPixelFormat& f = format.format;
    if (f.leadingSamples() < 0 || f.trailingSamples() < 0 || f.leadingSamples() > 64 || f.trailingSamples() > 64)
        throw KsEx(tr("Unsupported pixel layout in %1").arg(path));
    // The limit of 1 << 30 keeps the result inside an int, so the cast below loses nothing. A row
    // of 6000 pixels with three 2-byte samples takes 36000 bytes.
    const int64_t bytes = int64_t(f.bytesPerSample()) * int64_t(f.samplesPerPixel()) * int64_t(w);
    if (bytes < 1 || bytes > (int64_t(1) << 30))
        throw KsEx(tr("Unsupported pixel layout in %1").arg(path));
    return int(bytes);
}

// --- Input transform ---------------------------------------------------------------------

void KsImageIO::initInputTransform(KsColorTransform& transform, const KsScanlineFormat& format, const QString& path)
{
    const int model = format.format.colorModel();
    transform.setPixelFormat(transformFormatOf(model));
    transform.setHasAlpha(format.format.hasAlpha());
    const int type = format.format.sampleType();
    // Float32 gives 2, UInt16 gives 1 and any other type 0. Only float samples are taken as linear
    // light.
    transform.setDataType(type == KsPixelFormat::Float32 ? 2 : type == KsPixelFormat::UInt16 ? 1 : 0);
    transform.setLinear(type == KsPixelFormat::Float32);
    transform.setIntent(0);
    KsColorProfileRef profile = format.fileProfile();
    // Grey and RGB values can be read with a default profile; CMYK and Lab have none here, so
    // without a profile they are refused.
    if (!profile) {
        profile = defaultProfileOf(model);
        if (!profile)
            throw KsEx(tr("No color profile provided for CMYK or LAB data"));
    }
    // A profile of another colour space cannot describe single-channel rows, so grey data gets the
    // gamma 2.2 profile instead.
    if (model == KsPixelFormat::Gray && profile->colorSpace() != 6)
        profile = KsColorProfile::grayscaleGamma22();
    // An empty message after the try block means that the first build succeeded; a failure is kept
    // as text so that it can be logged before the second attempt.
    QString message;
    try {
        buildToInternal(transform, profile);
    } catch (const KsEx& e) {
        message = tr("Failed to create color transform for '%1': %2. Using default profile.").arg(path, e.message());
    } catch (...) {
        message = tr("Failed to create color transform for '%1'. Using default profile.").arg(path);
    }
    if (message.isEmpty())
        return;
    if (model == KsPixelFormat::Gray)
        KsMessageLog::info(message);
    else
        KsMessageLog::warning(message);
    // CMYK and Lab have no fallback and try the same profile again. This second build stands
    // outside the try block, so its exception reaches the caller.
    if (KsColorProfileRef fallback = defaultProfileOf(model))
        profile = fallback;
    buildToInternal(transform, profile);
}

// --- Preview rows ---------------------------------------------------------------------------

KsImageIO::PreviewRowConverter::PreviewRowConverter(const KsColorTransform& input, const KsColorTransform& output,
                                                    int width)
    : m_input(input)
    , m_output(output)
    , m_width(width)
    , m_floatRow(width + 8)
    , m_byteRow(3 * width + 24)
{
}

void KsImageIO::PreviewRowConverter::convert(const void* row, int width, QRgb* destination)
{
    // Both row buffers were sized for m_width in the constructor, so a wider row would write past
    // their ends. Narrower rows are accepted.
    if (width < 0 || width > m_width)
        throw KsEx("KsImageIO: Preview row wider than the image");
    KsPixel* pixels = m_floatRow.data();
    // The internal pixels link the two transforms: the first writes them, the second turns them
    // into three bytes per pixel, and these are widened to the 32-bit pixels of the image.
    m_input.transform(row, pixels, width);
    m_output.transform(static_cast<const KsPixel*>(pixels), static_cast<void*>(m_byteRow.data()), width);
    ksRgb24ToArgb32(m_byteRow.data(), destination, width);
}

KsImageIO::QImageAdapter::QImageAdapter(QImage& image, const KsColorTransform& input, const KsColorTransform& output)
    : m_image(image)
    , m_converter(input, output, image.width())
{
}

void KsImageIO::QImageAdapter::putScanline(int depth, const void* row, int width)
{
    (void)depth;
    // Rows carry no number: m_row alone decides where one lands, so they must arrive from top to
    // bottom. The test comes before scanLine because a row past the last has no memory in the
    // image.
    if (m_row >= m_image.height())
        throw KsEx("KsImageIO::QImageAdapter: More rows than the image holds");
    m_converter.convert(row, width, reinterpret_cast<QRgb*>(m_image.scanLine(m_row)));
    ++m_row;
}

// --- Direct preview decoding ---------------------------------------------------------------

QImage KsImageIO::loadScanlinesToQImage(const QString& path, int limit, const KsFileReaderRef& reader,
                                        const KsColorProfileRef& outputProfile, KsMetadata* record,
                                        KsStatus* status)
{
    if (!reader)
        throw KsEx(tr("Don't know how to read file of type '%1'").arg(suffixOf(path)));
    // previewHalvings compares with twice the limit; a limit of 0 would let it halve until one
    // side had a single pixel.
    if (limit < 1)
        throw KsEx("KsImageIO::loadScanlinesToQImage: The limit must be at least 1");
    KsReaderCloser closer(reader);
    // The status begins before the file is opened and ends on every way out.
    KsStatusScope scope(status, 0, 100, true);
    KsScanlineFormat format;
    reader->open(path, format, status);
    const int rowBytes = checkScanlineFormat(path, format);
    int w = 0;
    int h = 0;
    const int n = previewHalvings(format.width, format.height, limit, w, h);
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull())
        throw KsEx(tr("Out of memory for the preview of %1").arg(path));
    // QImage leaves new pixels uninitialised; this makes them opaque black until their rows
    // arrive.
    image.fill(0xff000000u);
    // Without a profile in the file, the record is asked for one, and sRGB serves when there is no
    // record. This must happen before initInputTransform, which reads the format's profile.
    if (!format.fileProfile())
        format.profile = record ? record->colorProfile(KsColorProfile::sRGB()) : KsColorProfile::sRGB();
    KsColorTransform input;
    initInputTransform(input, format, path);
    const KsColorTransform output = KsColorTransform::toProfileCached(outputProfile);
    const int sampleCode = sampleCodeOfBytes(format.format.bytesPerSample());
    // Only colour channels and alpha are counted, not leading or trailing samples.
    const int channels = format.format.colorChannels() + (format.format.hasAlpha() ? 1 : 0);
    KsRefPtr<QImageAdapter> adapter(new QImageAdapter(image, input, output));
    std::unique_ptr<KsDecimator> decimator;
    // Without halvings the image is as wide as the file, so rows can go to the adapter directly.
    // With them, the adapter's converter holds only the reduced width and full rows must pass the
    // decimator first.
    if (n > 0) {
        KsDecimator::Description description;
        description.levelCount = n;
        description.everyLevel = 0;
        description.adapter = adapter;
        description.width = format.width;
        description.height = format.height;
        description.channels = channels;
        description.sampleType = sampleCode;
        // The a and b values of Lab can be negative, so Lab is not clamped at zero.
        description.clampAtZero = format.format.colorModel() == KsPixelFormat::Lab ? 0 : 1;
        decimator.reset(new KsDecimator);
        decimator->initTop(description);
    }
    std::unique_ptr<KsPackUnpackFunc> pack(makePackUnpackFunc(format.format));
    KsAlignedArray<uint8_t> rawRow(rowBytes);
    KsAlignedArray<uint8_t> packedRow(rowBytes);
    if (status) {
        status->setRange(0, format.height);
        status->showMessage(tr("Loading image data..."));
    }
    // The two row buffers are reused for every row, so their size does not grow with the image's
    // height.
    for (int r = 0; r < format.height; ++r) {
        if (status && r % 512 == 0)
            status->showProgress(r + 512, QString());
        // Cancellation is tested on every row, progress only on every 512th. A cancelled load
        // returns a null image instead of throwing, so callers must test for it.
        if (status && status->isCancelled()) {
            closer.close(true);
            return QImage();
        }
        reader->readScanline(rawRow.data(), rowBytes);
        pack->pack(rawRow.data(), packedRow.data(), format.width);
        if (decimator)
            decimator->pushRow(packedRow.data());
        else
            adapter->putScanline(0, packedRow.data(), format.width);
    }
    if (decimator)
        decimator->finish();
    // Closing comes before the return, so an exception from it means that no preview is delivered.
    closer.close(false);
    return image;
}
