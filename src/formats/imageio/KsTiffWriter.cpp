/*
 * Writes an image to a TIFF through libtiff in a fixed order: tags, pixels in bands, the
 * directory, then for larger images a reduced copy as a second directory. write() holds the file
 * from open to close and deletes it when a step throws, except that a failed thumbnail is simply
 * dropped. Two decisions, grey or RGB and the bit depth, are taken from the output settings, and
 * the tags, the colour transform and the row buffer must agree on them. The main image and the
 * thumbnail are each rendered under a read lock of their own.
 */
#include "formats/imageio/KsTiffWriter.h"

#include "core/KsEx.h"
#include "core/KsPathUtils.h"
#include "core/KsReadLocker.h"
#include "core/KsStatusScope.h"
#include "formats/imageio/KsTiffFile.h"
#include "formats/metadata/KsMetadata.h"
#include "io/KsMemoryStream.h"
#include "pixel/KsImageUtils.h"
#include "pixel/KsPixelSpans.h"
#include "color/KsColorTransform.h"
#include "raster/KsImageCore.h"
#include "raster/KsLayer.h"

#include <QFile>

#include <algorithm>
#include <tiffio.h>
#include <vector>

namespace {

const int kBandRows = 128;
// Has to stay a multiple of kBandRows, because progress is tested only where a band starts: 512
// reports at rows 0, 512 and 1024, every fourth band.
const int kProgressRows = 512;
const int kThumbnailMinSide = 512;
const ttag_t kMakernoteTag = 39999;
const ttag_t kDeflateLevelTag = 65557; // libtiff's pseudo-tag TIFFTAG_ZIPQUALITY
// Shared by the main image and the thumbnail, so that transparent areas look alike in both.
const KsPixel kBackground(128.0f, 128.0f, 128.0f, 256.0f);

int depthOf(const KsOutputSettings& settings)
{
    // Any value but 8 and 32 becomes 16, so a setting of 12 gives 16-bit samples. The tags, the
    // transform and the row size all take the depth from here and so cannot disagree.
    return settings.bitDepth == 32 ? 32 : settings.bitDepth == 8 ? 8 : 16;
}

bool isGrayProfile(const KsColorProfileRef& profile)
{
    // A missing or invalid profile counts as not grey, which gives three RGB samples.
    return profile && profile->isValid() && profile->colorSpace() == 6;
}

// The image record's orientation as a transform code, identity without
// a record.
int orientationCode(const KsImageCore& image)
{
    const KsMetadata* record = image.metadata();
    // An unset orientation counts as 1, which TIFF defines as upright.
    const int tiff = record ? int(record->tiff.Orientation.valueOr(KsMeta_tiff::OrientationEnum(1))) : 1;
    return int(orientationFromTiff(unsigned(tiff)));
}

// The pixel format and sample type must match what writeTags() declared, since libtiff takes the
// row bytes as they come. Only 32-bit output is made linear.
KsColorTransform outputTransform(const KsColorProfileRef& profile, bool gray, int depth)
{
    KsColorTransform transform;
    transform.setPixelFormat(gray ? KsColorTransform::Gray : KsColorTransform::RGB);
    transform.setDataType(depth == 32 ? KsColorTransform::Float
                                      : depth == 8 ? KsColorTransform::UInt8 : KsColorTransform::UInt16);
    transform.setLinear(depth == 32);
    transform.setHasAlpha(false);
    transform.setIntent(0);
    transform.setProfile(profile);
    transform.initFromInternal();
    return transform;
}

// The values travel through C variable arguments, where libtiff reads the type it expects for the
// tag without any check. Callers therefore cast each value to exactly that type. A zero return and
// an error recorded by the handler both count as failure.
template <typename... Args>
void setField(KsTiffFile& file, ttag_t tag, Args... values)
{
    if (!TIFFSetField(file.handle(), tag, values...) || file.hasError())
        file.fail(KsTiffWriter::tr("Unable to set TIFF tag %1 in %2").arg(tag).arg(file.path()));
}

// TIFF_VARIABLE2 together with the final 1 (pass count) means that the tag is set with a uint32_t
// count followed by a pointer, as writeTags() does.
const TIFFFieldInfo kMakernoteField[] = {{kMakernoteTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED, FIELD_CUSTOM,
                                          1, 1, const_cast<char*>("OriginalMakernote")}};

} // namespace

bool ksIsTiffSuffix(const QString& suffix)
{
    return ksPathsEqual(suffix, QStringLiteral("tif")) || ksPathsEqual(suffix, QStringLiteral("tiff"));
}

KsFileWriterRef KsTiffWriter::clone() const { return KsFileWriterRef(new KsTiffWriter); }

QString KsTiffWriter::name() const { return QStringLiteral("TIFF writer"); }

QString KsTiffWriter::filter() const { return QStringLiteral("TIFF files (*.tif *.tiff)"); }

QString KsTiffWriter::defaultExtension() const { return QStringLiteral("tif"); }

void KsTiffWriter::tiffWriterErrorHandler(KsTiffFile& file, const QString& message) { file.setError(message); }

void KsTiffWriter::write(KsImageCore& image, const QString& path, KsMetadata& output, KsStatus* status)
{
    const KsOutputSettings& settings = output.output;
    // Checked before the file is opened, so a bad size neither creates nor truncates anything at
    // the path.
    if (settings.outputWidth <= 0 || settings.outputHeight <= 0)
        throw KsEx(tr("Invalid output size %1 x %2 for %3").arg(settings.outputWidth).arg(settings.outputHeight).arg(path));
    KsTiffFile file(&tiffWriterErrorHandler, nullptr);
    if (!file.open(path, "wm"))
        throw KsEx(tr("Unable to open %1: %2").arg(path, file.hasError() ? file.error() : tr("Unspecified error")));
    // Closing can still flush data, so the error check follows close() inside the try block. When
    // that check throws, the handler calls close() a second time, so close() has to tolerate being
    // repeated. The removal comes after closing, because some platforms refuse to delete an open
    // file.
    try {
        writeFile(file, image, output, status);
        file.close();
        file.throwIfError();
    } catch (const KsEx& e) {
        file.close();
        QFile::remove(path);
        throw KsEx(e.message());
    } catch (...) {
        file.close();
        QFile::remove(path);
        throw;
    }
}

void KsTiffWriter::writeFile(KsTiffFile& file, KsImageCore& image, const KsMetadata& output, KsStatus* status)
{
    const KsOutputSettings& settings = output.output;
    // Decided once and handed to the tags, the transform and the thumbnail.
    const bool gray = isGrayProfile(settings.profile);
    // libtiff needs the dimensions, sample layout and compression before the first scanline.
    // TIFFWriteDirectory then completes this directory and starts an empty one, which the
    // thumbnail fills.
    writeTags(file, output, gray);
    const KsColorTransform transform = outputTransform(settings.profile, gray, depthOf(settings));
    writePixels(file, image, settings, transform, status);
    if (!TIFFWriteDirectory(file.handle()) || file.hasError())
        file.fail(tr("Unable to write the TIFF directory of %1").arg(file.path()));
    // Both sides must exceed the limit: 513 x 513 gets a thumbnail, 4000 x 512 does not.
    if (settings.outputWidth > kThumbnailMinSide && settings.outputHeight > kThumbnailMinSide) {
        // Any exception ends here. The recorded error has to be cleared as well, or throwIfError()
        // in write() would turn a lost thumbnail into a failed save and delete the file.
        try {
            writeThumbnail(file, image, gray);
        } catch (...) {
            // The main image is complete; the file stays valid without it.
            file.clearError();
        }
    }
}

void KsTiffWriter::writeTags(KsTiffFile& file, const KsMetadata& output, bool gray)
{
    const KsOutputSettings& settings = output.output;
    TIFF* tif = file.handle();
    // This call reports success as 0, the reverse of TIFFSetField. The tag must be registered
    // before it is set further down, since libtiff rejects tags it does not know.
    if (TIFFMergeFieldInfo(tif, kMakernoteField, 1) != 0 || file.hasError())
        file.fail(tr("Unable to register the maker note tag in %1").arg(file.path()));
    setField(file, TIFFTAG_SAMPLESPERPIXEL, uint16_t(gray ? 1 : 3));
    setField(file, TIFFTAG_PHOTOMETRIC, uint16_t(gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
    const int depth = depthOf(settings);
    setField(file, TIFFTAG_BITSPERSAMPLE, uint16_t(depth));
    // Integer depths rely on the TIFF default for this tag, which is unsigned integer.
    if (depth == 32)
        setField(file, TIFFTAG_SAMPLEFORMAT, uint16_t(SAMPLEFORMAT_IEEEFP));
    setField(file, TIFFTAG_IMAGEWIDTH, uint32_t(settings.outputWidth));
    setField(file, TIFFTAG_IMAGELENGTH, uint32_t(settings.outputHeight));
    // Always top-left, because writePixels() turns the rows upright itself. Writing the record's
    // orientation here would make viewers turn the picture twice.
    setField(file, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    setField(file, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    setField(file, TIFFTAG_XRESOLUTION, double(settings.xResolution));
    setField(file, TIFFTAG_YRESOLUTION, double(settings.yResolution));
    // 2 is inch and 3 is centimetre in TIFF; any other setting becomes 1, no absolute unit.
    const int unit = settings.resolutionUnit == 2 || settings.resolutionUnit == 3 ? settings.resolutionUnit : 1;
    setField(file, TIFFTAG_RESOLUTIONUNIT, uint16_t(unit));
    if (settings.compression == 1) {
        setField(file, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
    } else if (settings.compression == 2) {
        // The compression goes first: the level and predictor tags belong to the codec and are
        // unknown to libtiff until it is selected.
        setField(file, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
        setField(file, kDeflateLevelTag, 9);
    } else {
        setField(file, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
    }
    // Differencing must suit the sample type, so 32-bit floats take the floating-point predictor
    // and integers the horizontal one. Uncompressed files have no codec to accept the tag.
    if (settings.compression == 1 || settings.compression == 2)
        setField(file, TIFFTAG_PREDICTOR,
                 uint16_t(depth == 32 ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL));
    if (settings.embedProfile && settings.profile && settings.profile->isValid()) {
        // libtiff copies the bytes of array tags when they are set, so this stream, like the maker
        // note buffer below, may end with its block.
        KsMemoryStream stream;
        settings.profile->saveToMemory(stream);
        const uint32_t size = uint32_t(stream.size());
        setField(file, TIFFTAG_ICCPROFILE, size, static_cast<const void*>(stream.data()));
    }
    const KsMakernote& note = output.makernote();
    // A merged note is written only when inheritMakernote is set; one that is not merged needs
    // just filter 3 and some data.
    if (settings.metadataFilter == 3 && note.hasData() && (!note.isMerged || settings.inheritMakernote)) {
        QByteArray bytes;
        note.serialize(bytes);
        setField(file, kMakernoteTag, uint32_t(bytes.size()), static_cast<const void*>(bytes.constData()));
    }
    setField(file, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, uint32_t(settings.outputHeight)));
}

// Bands of output rows are rendered from the unoriented image at the
// output level, turned upright, flattened over grey and converted row by
// row; only two band buffers and two rows are held, however large the
// output.
void KsTiffWriter::writePixels(KsTiffFile& file, KsImageCore& image, const KsOutputSettings& settings,
                               const KsColorTransform& transform, KsStatus* status)
{
    const int width = settings.outputWidth;
    const int height = settings.outputHeight;
    const int depth = depthOf(settings);
    const int samples = transform.pixelFormat() == KsColorTransform::Gray ? 1 : 3;
    // Taken before the layer is fetched and held to the last row, so that all bands show the same
    // state of the image.
    KsReadLocker lock(image.lock());
    KsLayer* layer = image.baseLayer();
    if (!layer)
        throw KsEx(tr("Nothing to render into %1").arg(file.path()));
    const int code = orientationCode(image);
    // The source buffer has the shape of a band before turning. For an orientation that swaps the
    // axes, an output 6000 wide needs a source of 128 x 6000 for a band of 6000 x 128.
    int sourceWidth = width;
    int sourceHeight = kBandRows;
    ksOrientSwapSize(code, sourceWidth, sourceHeight);
    KsRefPtr<KsChunkyData> source = KsChunkyData::create(sourceWidth, sourceHeight);
    // Without turning, band is the source buffer itself, and the copy in the loop is skipped.
    KsRefPtr<KsChunkyData> band = code == 0 ? source : KsChunkyData::create(width, kBandRows);
    KsRefPtr<KsChunkyData> flat = KsChunkyData::create(width, 1);
    // One packed scanline: 6000 pixels of 16-bit RGB take 6000 * 3 * 2 = 36000 bytes. The factors
    // are widened first so that the product cannot overflow an int.
    std::vector<uint8_t> row(size_t(width) * size_t(samples) * size_t(depth / 8));

    KsStatusScope scope(status, 0, height, false);
    scope.showMessage(tr("Saving to TIFF file..."));
    for (int top = 0; top < height; top += kBandRows) {
        if (top % kProgressRows == 0)
            scope.showProgress(top + kProgressRows, QString());
        // The last band may be short: at height 1000 it starts at row 896 and has 104 rows. The
        // buffers keep their full size and only these rows are written.
        const int rows = std::min(kBandRows, height - top);
        // The band is given in upright output coordinates, but the layer renders unturned ones, so
        // the rectangle is mapped back first.
        const KsRect wanted = ksOrientRectToSource(KsRect(0, top, width, top + rows), code, width, height);
        KsRectContents contents;
        contents.level = settings.outputLevel;
        contents.rect = wanted;
        contents.edgeMode = 1;
        KsCalcStatus calc;
        layer->calcChunkyInto(contents, source, calc, lock);
        if (code != 0)
            ksCopyChunkyOriented(source, KsRect(0, 0, wanted.width(), wanted.height()), code, band);
        for (int i = 0; i < rows; ++i) {
            ksFlattenPixels(band->pixelAt(i, 0), flat->data, width, kBackground);
            transform.transform(flat->data, row.data(), width);
            // Float samples are divided by 256, so 256 is stored as 1.0 and 128 as 0.5. The factor
            // is a power of two, so the scaling adds no rounding error of its own.
            if (depth == 32) {
                auto* values = reinterpret_cast<float*>(row.data());
                for (size_t k = 0; k < size_t(width) * size_t(samples); ++k)
                    values[k] *= 1.0f / 256.0f;
            }
            // Scanlines must arrive in ascending order, as compressed strips cannot be written out
            // of sequence. The predictor may alter row in place, which does not matter because row
            // is filled anew for each scanline.
            if (TIFFWriteScanline(file.handle(), row.data(), uint32_t(top + i), 0) < 0 || file.hasError())
                file.fail(tr("Error writing TIFF data to %1").arg(file.path()));
        }
    }
}

void KsTiffWriter::writeThumbnail(KsTiffFile& file, KsImageCore& image, bool gray)
{
    // Rendered whole before the directory is begun, so that a failure
    // here leaves nothing half-set in the file.
    const QImage thumbnail = ksRenderTiffThumbnail(image, kThumbnailLimit);
    if (thumbnail.isNull())
        return;
    const int w = thumbnail.width();
    const int h = thumbnail.height();
    // TIFFWriteDirectory left an empty directory, so nothing carries over from the main image and
    // every tag is set again. Compression is not set, which leaves the thumbnail uncompressed.
    setField(file, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    setField(file, TIFFTAG_IMAGELENGTH, uint32_t(h));
    setField(file, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    setField(file, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    setField(file, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    setField(file, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    setField(file, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    setField(file, TIFFTAG_XRESOLUTION, 72.0);
    setField(file, TIFFTAG_YRESOLUTION, 72.0);
    setField(file, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    setField(file, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_REDUCEDIMAGE));
    setField(file, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        const auto* words = reinterpret_cast<const QRgb*>(thumbnail.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            int r = qRed(words[x]);
            int g = qGreen(words[x]);
            int b = qBlue(words[x]);
            // Grey output keeps three equal samples, so the tags above hold either way. The
            // weights add up to 10, so white stays 255; (200, 100, 50) gives (600 + 600 + 50) / 10
            // = 125.
            if (gray)
                r = g = b = (3 * r + 6 * g + b) / 10;
            row[size_t(3 * x)] = uint8_t(r);
            row[size_t(3 * x + 1)] = uint8_t(g);
            row[size_t(3 * x + 2)] = uint8_t(b);
        }
        if (TIFFWriteScanline(file.handle(), row.data(), uint32_t(y), 0) < 0 || file.hasError())
            file.fail(tr("Error writing TIFF data to %1").arg(file.path()));
    }
    if (!TIFFWriteDirectory(file.handle()) || file.hasError())
        file.fail(tr("Unable to write the TIFF directory of %1").arg(file.path()));
}

QImage ksRenderTiffThumbnail(KsImageCore& image, int limit)
{
    const int code = orientationCode(image);
    KsReadLocker lock(image.lock());
    KsLayer* layer = image.baseLayer();
    if (!layer || layer->levelCount() < 1)
        return QImage();
    int level = 0;
    // With a limit of 160, a level of 750 x 500 is passed over because both sides reach 320, while
    // 375 x 250 is taken. Stopping there leaves the final scaling enough pixels to work from.
    while (level < layer->levelCount() - 1 && layer->levelWidth(level) >= 2 * limit &&
           layer->levelHeight(level) >= 2 * limit)
        ++level;
    const int width = layer->levelWidth(level);
    const int height = layer->levelHeight(level);
    if (width <= 0 || height <= 0)
        return QImage();
    QImage picture(width, height, QImage::Format_RGB32);
    const KsColorTransform transform = KsColorTransform::toProfileCached(KsColorProfile::sRGB());
    KsRefPtr<KsChunkyData> strip = KsChunkyData::create(width, kBandRows);
    KsRefPtr<KsChunkyData> flat = KsChunkyData::create(width, 1);
    std::vector<uint8_t> rgb(size_t(width) * 3);
    for (int top = 0; top < height; top += kBandRows) {
        const int rows = std::min(kBandRows, height - top);
        KsRectContents contents;
        contents.level = level;
        contents.rect = KsRect(0, top, width, top + rows);
        contents.edgeMode = 1;
        KsCalcStatus calc;
        layer->calcChunkyInto(contents, strip, calc, lock);
        for (int i = 0; i < rows; ++i) {
            ksFlattenPixels(strip->pixelAt(i, 0), flat->data, width, kBackground);
            transform.transform(flat->data, rgb.data(), width);
            ksRgb24ToArgb32(rgb.data(), reinterpret_cast<uint32_t*>(picture.scanLine(top + i)), width);
        }
    }
    // The pixels are now in picture, so turning and scaling need not hold up writers of the image.
    lock.unlock();
    picture = ksOrientQImage(picture, code);
    // Smaller pictures are left at their size, never enlarged.
    if (picture.width() > limit || picture.height() > limit)
        picture = picture.scaled(limit, limit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Smooth scaling may return another format, while writeThumbnail() reads each scanline as
    // 32-bit QRgb words.
    return picture.convertToFormat(QImage::Format_RGB32);
}
