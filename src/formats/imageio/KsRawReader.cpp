#include "formats/imageio/KsRawReader.h"

#include "core/KsEx.h"
#include "core/KsStatus.h"
#include "core/KsWriteLocker.h"
#include "formats/imageio/KsImageFileFacts.h"
#include "formats/imageio/KsRawDecoderDriver.h"
#include "formats/imageio/KsRawMosaic.h"
#include "formats/imageio/KsRawRasterHook.h"
#include "formats/metadata/KsMetadata.h"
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
// 1, and a Kodak camera's white-balance multipliers.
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
    if (m[2] != 0.0f) // a NaN counts as not 0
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

// Every camera goes through the raw decoder driver: the Fujifilm decoder
// kit is not available here, and LibRaw reads those Bayer RAF files too.
KsRefPtr<KsRaster> KsRawReader::openRaw(const QString& path, int maximumSize, KsImageCore* image,
                                        KsMetadata& record, KsStatus* status, KsWriteLocker& lock)
{
    const KsImageFileFacts facts = ksImageFileFacts(record);
    refuseUnsupportedDng(facts);
    const KsRawRasterHook& hook = ksRawRasterHook();
    if (!hook.makeRawRaster || !hook.describeRawRaster || !hook.makeConverter)
        throw KsEx(QStringLiteral("Cannot open raw file %1: the raw rasters are not installed").arg(path));
    // The driver writes the mosaic straight into the raster's tiles, so it
    // is never held twice at full size.
    KsRefPtr<KsRaster> raw = hook.makeRawRaster(image, lock);
    KsRawMosaic mosaic;
    bool complete = false;
    {
        KsRawDecoderDriver driver;
        driver.bindMetadata(facts);
        complete = driver.decodeBayer(path, *raw, mosaic, status, lock);
        storeDecoderFacts(driver, record);
    }
    if ((status && status->isCancelled()) || !complete)
        return KsRefPtr<KsRaster>();
    hook.describeRawRaster(raw.get(), mosaic);
    const int w = raw->levelWidth(0), h = raw->levelHeight(0);
    record.tiff.ImageWidth.set(2 * w, 10);
    record.tiff.ImageLength.set(2 * h, 10);
    return hook.makeConverter(image, demosaicMode(w, h, maximumSize), raw.get(), lock);
}
