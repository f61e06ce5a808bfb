#include "formats/imageio/KsRawReader.h"

#include "core/KsEx.h"
#include "core/KsStatus.h"
#include "core/KsWriteLocker.h"
#include "formats/imageio/KsImageFileFacts.h"
#include "formats/imageio/KsRawDecoderDriver.h"
#include "formats/imageio/KsRawMosaic.h"
#include "formats/imageio/KsRawRasterHook.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsRafParser.h"
#include "raster/KsRaster.h"

KsRawReader::KsRawReader(const char* name, const char* filter, QStringList extensions)
    : m_name(QString::fromLatin1(name)), m_filter(QString::fromLatin1(filter)), m_extensions(std::move(extensions))
{
}

QString KsRawReader::extension(int i) const { return i >= 0 && i < m_extensions.size() ? m_extensions[i] : QString(); }

void KsRawReader::open(const QString&, KsScanlineFormat&, KsStatus*)
{
    throw KsEx("KsRawReader: Scanline interface not supported");
}

void KsRawReader::readScanline(void*, int) { throw KsEx("KsRawReader: Scanline interface not supported"); }

bool KsRawReader::close(bool) { throw KsEx("KsRawReader: Scanline interface not supported"); }

namespace
{
// Refuses the DNG layouts the Bayer path cannot decode, before anything
// is built.
void refuseUnsupportedDng(const KsImageFileFacts& facts)
{
    if (facts.formatKey != QLatin1String("DNG"))
        return;
    if (facts.cfaRepeatRows == 6 || facts.cfaRepeatColumns == 6)
        throw KsEx("X-Trans DNG not currently supported. Please use X-Trans RAF instead.");
    if (facts.photometric == 34892)
        throw KsEx("Linear DNG not currently supported. Only undemosaiced and monochrome DNG supported.");
}

// What the decoder found that the record lacks: make and model at priority
// 1, and a Kodak camera's white-balance multipliers. Some Kodak cameras
// record none: their files then take the multipliers that make the
// mosaic's mean grey, as the camera's own balance would, instead of one
// fixed white that suits only the light it was made for.
void storeDecoderFacts(const KsRawDecoderDriver& driver, KsMetadata& record)
{
    QString make, model;
    driver.makeAndModel(make, model);
    if (!make.isEmpty() && !record.tiff.Make.isSet())
        record.tiff.Make.set(make, 1);
    if (!model.isEmpty() && !record.tiff.Model.isSet())
        record.tiff.Model.set(model, 1);
    if (!record.tiff.Make.valueOr(QString()).contains(QLatin1String("Kodak"), Qt::CaseInsensitive)
        || record.aux.WBLevels.isSet())
        return;
    float m[4];
    driver.cameraMultipliers(m);
    if (m[0] != 0.0f && m[2] != 0.0f) // a NaN counts as not 0
        record.aux.WBLevels.set(QList<float>{m[0], m[1], m[1], m[2]}, 1);
    else if (driver.greyWorldMultipliers(m))
        record.aux.WBLevels.set(QList<float>{m[0], m[1], m[1], m[2]}, 1);
}
} // namespace

int KsRawReader::demosaicMode(int w, int h, int maximumSize)
{
    if (maximumSize < 1)
        return 0;
    const int64_t limit = 2 * int64_t(maximumSize);
    return w < limit && h < limit ? 0 : 1;
}

bool KsRawReader::takesFujifilmPath(const QString& make, const QString& model)
{
    static const char* const models[] = {"GFX 50S", "GFX 50R", "X-T100", "X-A3", "X-A5",
                                         "X-A7",    "X-A10",   "XF10",   "X-A20"};
    if (make.compare(QLatin1String("FUJIFILM"), Qt::CaseInsensitive) != 0)
        return false;
    for (const char* name : models)
        if (model.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

namespace
{
// Decodes the mosaic into the raw raster through the RAF parser (listed
// Fujifilm models) or the raw decoder driver; false when cancelled. Only
// the driver path adds the decoder's make, model and Kodak white balance
// to the record.
bool decodeMosaic(const QString& path, const KsImageFileFacts& facts, KsRaster& raw, KsMetadata& record,
                  float& pixelAspect, KsStatus* status, KsWriteLocker& lock)
{
    pixelAspect = 1.0f;
    if (KsRawReader::takesFujifilmPath(facts.make, facts.model)) {
        KsRafParser parser;
        return parser.readBayerRaw(path, raw, status, lock);
    }
    KsRawMosaic mosaic;
    KsRawDecoderDriver driver;
    driver.bindMetadata(facts);
    const bool complete = driver.decodeBayer(path, raw, mosaic, status, lock);
    storeDecoderFacts(driver, record);
    pixelAspect = mosaic.pixelAspect;
    if (complete)
        ksRawRasterHook().describeRawRaster(&raw, mosaic);
    return complete;
}
} // namespace

KsRefPtr<KsRaster> KsRawReader::openRaw(const QString& path, int maximumSize, KsImageCore* image,
                                        KsMetadata& record, KsStatus* status, KsWriteLocker& lock)
{
    const KsImageFileFacts facts = ksImageFileFacts(record);
    refuseUnsupportedDng(facts);
    const KsRawRasterHook& hook = ksRawRasterHook();
    if (!hook.makeRawRaster || !hook.describeRawRaster || !hook.makeConverter)
        throw KsEx(QStringLiteral("Cannot open raw file %1: the raw rasters are not installed").arg(path));
    // Both decoders write the mosaic straight into the raster's tiles, so
    // it is never held twice at full size.
    KsRefPtr<KsRaster> raw = hook.makeRawRaster(image, lock);
    float pixelAspect = 1.0f;
    const bool complete = decodeMosaic(path, facts, *raw, record, pixelAspect, status, lock);
    if ((status && status->isCancelled()) || !complete)
        return KsRefPtr<KsRaster>();
    const int w = raw->levelWidth(0), h = raw->levelHeight(0);
    const int mode = demosaicMode(w, h, maximumSize);
    KsRefPtr<KsRaster> converter = hook.makeConverter(image, mode, pixelAspect, raw.get(), lock);
    // The image's size is the demosaiced one, stretched by the pixel aspect
    // ratio as the converter stretches it; the half-size mode renders half.
    const int scale = mode == 1 ? 2 : 1;
    record.tiff.ImageWidth.set(converter ? scale * converter->levelWidth(0) : 2 * w, 10);
    record.tiff.ImageLength.set(converter ? scale * converter->levelHeight(0) : 2 * h, 10);
    return converter;
}
