/*
 * Turns a raw image into 16-bit RGB samples in memory and stores them as an uncompressed TIFF.
 * writeLinearTiff drives the work: developLinear merges white balance and range correction into
 * one gain per channel, computes the demosaic raster strip by strip and places each pixel through
 * orientedIndex. writeTiff then saves the finished buffer under a temporary name, and the rename
 * comes last. Failures travel up as KsEx.
 */
#include "LinearRender.h"

#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "formats/imageio/KsImageFileFacts.h"
#include "formats/imageio/KsRawDecoderDriver.h"
#include "formats/imageio/KsTiffFile.h"
#include "formats/metadata/KsMeta_tiff.h"
#include "processing/profiles/KsColorEngine.h"
#include "processing/stages/KsColorCorrectionRaster.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsLayer.h"
#include "raster/KsRectContents.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <tiffio.h>

namespace {

// Rows computed per calcChunky call, which bounds the size of one result; the output buffer still
// holds the whole image. 600 rows are done as 256, 256 and 88.
const int kStripRows = 256;

double secondsOf(QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// True for the codes whose orientedIndex case steps by h, where source columns become output rows.
// The two functions must agree, or the reported width would not match the layout of the buffer.
bool swapsSides(int code)
{
    return code == 1 || code == 3 || code == 6 || code == 7;
}

// The colour-correction stage's multipliers for its raw white, scaled so
// that the smallest is 1; (1, 1, 1) without the stage.
void whiteBalanceMultipliers(const KsImageRef& image, KsReadLocker& locker, float out[3])
{
    out[0] = out[1] = out[2] = 1.0f;
    auto* correction = qobject_cast<KsColorCorrectionRaster*>(image->baseLayer()->findRaster(QStringLiteral("KsColorCorrectionRaster")));
    if (!correction)
        return;
    KsColorEngine engine;
    engine.setCameraProfile(correction->cameraProfileOrNull(locker));
    engine.setWhiteBalance(correction->rawWhite());
    engine.multipliers(out);
    const float smallest = std::min({out[0], out[1], out[2]});
    // The negated test refuses a NaN smallest value as well as zero or less. Multipliers 1, 0.5
    // and 0.8 become 2, 1 and 1.6 below.
    if (!(smallest > 0.0f) || !std::isfinite(smallest))
        throw KsEx(QStringLiteral("No usable white balance for %1").arg(image->metadataRecord().output.path));
    for (int c = 0; c < 3; ++c)
        out[c] /= smallest;
}

// The raw raster holds each plane's (v - black) times the integer factor
// k = 65535 / (white - black), so its white sits a little below 256 for
// most ranges. The factor per channel (red, green, blue) that puts white
// back at 256, from the same black and white levels the reader used.
void rangeCorrection(const KsImageRef& image, float out[3])
{
    KsRawDecoderDriver driver;
    driver.bindMetadata(ksImageFileFacts(image->metadataRecord()));
    const QString path = image->metadataRecord().output.path;
    if (!driver.run(path, QStringList()))
        throw KsEx(QStringLiteral("Decoding %1 was cancelled").arg(path));
    uint16_t black[4];
    driver.blackLevels(black);
    const int white = driver.whiteLevel();
    // With white 16383 and black 512 the range is 15871 and k is 4, so white was stored as 63484,
    // about 248 on the 256 scale; the factor 65535 / 63484, about 1.032, lifts it to 256. The
    // integer division must stay, since it reproduces the rounding that is being undone.
    auto factor = [white](int planeBlack) {
        const int range = white - planeBlack;
        if (range <= 0)
            return 1.0f;
        const int k = 65535 / range;
        return float(65535.0 / double(k * range));
    };
    out[0] = factor(black[0]);
    // The two green planes can have different black levels, but a demosaiced pixel has one green,
    // so their factors are averaged.
    out[1] = 0.5f * (factor(black[1]) + factor(black[2]));
    out[2] = factor(black[3]);
}

uint16_t toSample(float v)
{
    // 256 maps to 65535 and 128 to 32768, while 300 is held at 65535. The clamp precedes the cast
    // because converting an out-of-range double to uint16_t is undefined.
    const double scaled = std::round(double(v) * 65535.0 / 256.0);
    return uint16_t(std::clamp(scaled, 0.0, 65535.0));
}

// The size is the one after orientation. Rows follow each other without padding, three samples per
// pixel, which writeTiff relies on for its stride.
struct LinearPixels
{
    int width = 0;
    int height = 0;
    std::vector<uint16_t> rgb;
};

// Level 0 of the demosaic stage, balanced and oriented.
LinearPixels developLinear(const KsImageRef& image, QStringList& stages)
{
    {
        // The inner block releases the write lock before the read lock below is taken.
        KsWriteLocker locker(image->lock());
        image->deactivateStage(QStringLiteral("KsRGGBConverter"), 1, locker);
    }
    image->setClipMasksEnabled(false);
    KsReadLocker locker(image->lock());
    KsLayer* layer = image->baseLayer();
    KsRaster* base = layer ? layer->baseRaster() : nullptr;
    if (!image->isRaw() || !base || base->className() != QLatin1String("KsRGGBConverter"))
        throw KsEx(QStringLiteral("%1 is not a raw file").arg(image->metadataRecord().output.path));
    stages << QStringLiteral("RGGBConverter") << QStringLiteral("WhiteBalance");
    float gains[3];
    whiteBalanceMultipliers(image, locker, gains);
    float range[3];
    rangeCorrection(image, range);
    for (int c = 0; c < 3; ++c)
        gains[c] *= range[c];

    // A file without an orientation tag counts as TIFF orientation 1, the upright one.
    const int code = int(orientationFromTiff(unsigned(image->metadataRecord().tiff.Orientation.valueOr(KsMeta_tiff::OrientationEnum(1)))));
    const int w = base->levelWidth(0);
    const int h = base->levelHeight(0);
    LinearPixels out;
    out.width = swapsSides(code) ? h : w;
    out.height = swapsSides(code) ? w : h;
    out.rgb.resize(size_t(w) * size_t(h) * 3);
    for (int top = 0; top < h; top += kStripRows) {
        const int rows = std::min(kStripRows, h - top);
        KsRectContents contents;
        contents.level = 0;
        contents.rect = KsRect(0, top, w, top + rows);
        contents.edgeMode = 1;
        KsCalcStatus calc;
        calc.requiredQuality = 3;
        const KsRefPtr<KsChunkyData> pixels = base->calcChunky(contents, calc, locker);
        for (int y = 0; y < rows; ++y) {
            // y counts from the strip's first row here, while orientedIndex needs the row in the
            // whole image, hence top + y below.
            const KsPixel* row = static_cast<const KsPixel*>(pixels->pixelAt(y, 0));
            for (int x = 0; x < w; ++x) {
                uint16_t* d = out.rgb.data() + 3 * orientedIndex(code, x, top + y, w, h);
                d[0] = toSample(row[x].r * gains[0]);
                d[1] = toSample(row[x].g * gains[1]);
                d[2] = toSample(row[x].b * gains[2]);
            }
        }
    }
    return out;
}

void keepError(KsTiffFile& file, const QString& message)
{
    // The first message stays, so that a follow-on error cannot hide the cause.
    if (!file.hasError())
        file.setError(message);
}

void ignoreWarning(KsTiffFile&, const QString&) {}

void writeTiff(const LinearPixels& pixels, const QString& path)
{
    KsTiffFile file(&keepError, &ignoreWarning);
    if (!file.open(path, "w"))
        file.fail(QStringLiteral("Unable to create %1").arg(path));
    TIFF* tiff = file.handle();
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(pixels.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(pixels.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // libtiff derives the default strip size from the width, samples and depth, so this comes
    // after those fields.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    const size_t stride = size_t(pixels.width) * 3;
    for (int y = 0; y < pixels.height; ++y) {
        auto* row = const_cast<uint16_t*>(pixels.rgb.data() + stride * size_t(y));
        if (TIFFWriteScanline(tiff, row, uint32_t(y), 0) < 0)
            file.fail(QStringLiteral("Unable to write %1").arg(path));
    }
    // Closing a TIFF writes out buffered data and the directory, which can fail too, so errors are
    // checked afterwards.
    file.close();
    file.throwIfError();
}

} // namespace

size_t orientedIndex(int code, int x, int y, int w, int h)
{
    // In a 3 x 2 image, code 1 sends (0, 0) to 0 * 2 + 1 = 1, the top right of a picture 2 wide
    // and 3 high: a quarter turn clockwise. The size_t cast comes first so that the product is not
    // computed in int.
    switch (code) {
    case 1: return size_t(x) * h + (h - 1 - y);
    case 2: return size_t(h - 1 - y) * w + (w - 1 - x);
    case 3: return size_t(w - 1 - x) * h + y;
    case 4: return size_t(y) * w + (w - 1 - x);
    case 5: return size_t(h - 1 - y) * w + x;
    case 6: return size_t(x) * h + y;
    case 7: return size_t(w - 1 - x) * h + (h - 1 - y);
    default: return size_t(y) * w + x;
    }
}

void writeLinearTiff(const KsImageRef& image, const QString& outputPath, LinearTimes& times)
{
    QElapsedTimer step;
    step.start();
    const LinearPixels pixels = developLinear(image, times.stages);
    times.develop = secondsOf(step);
    step.restart();
    // Reserve a temporary name beside the output; libtiff writes it anew.
    QTemporaryFile temporary(QFileInfo(outputPath).absolutePath() + QStringLiteral("/.sorvane-render-XXXXXX.tif"));
    if (!temporary.open())
        throw KsEx(QStringLiteral("Unable to create a temporary file beside %1: %2").arg(outputPath, temporary.errorString()));
    temporary.close();
    writeTiff(pixels, temporary.fileName());
    // QTemporaryFile creates its file for the owner alone, so read access for others is added
    // before the file gets its final name.
    QFile::setPermissions(temporary.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                    | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // std::rename replaces an existing output in one step, which QFile::rename refuses to do.
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(outputPath).constData()) != 0)
        throw KsEx(QStringLiteral("Unable to move the output into place at %1").arg(outputPath));
    // The temporary name is gone after the rename. Removal stays on until here so that the throws
    // above leave no file.
    temporary.setAutoRemove(false);
    times.write = secondsOf(step);
}
