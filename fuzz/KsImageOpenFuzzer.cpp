// Fuzz entry for opening an image file as the program opens it: the
// record from the file, the reader the registry chooses for it, then for
// a raw file the raw decode into the raw raster and a few demosaiced
// pixels, and for any other file every row through the reader into a
// small picture. That covers the raw decoder driver with its Kodak and
// monochrome paths, the RAF and X-Trans readers, the DNG monochrome
// reader, and the JPEG and TIFF readers. Every input must decode or
// throw KsEx.
#include "FuzzEnvironment.h"
#include "FuzzFiles.h"

#include "core/KsEx.h"
#include "core/KsStatus.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "formats/imageio/KsImageIO.h"
#include "formats/imageio/KsImageIORegistration.h"
#include "formats/imageio/KsRawReader.h"
#include "formats/metadata/KsMetadata.h"
#include "pixel/KsChunkyData.h"
#include "color/KsColorProfile.h"
#include "processing/stages/KsStageRasters.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsImageCore.h"
#include "raster/KsRaster.h"
#include "raster/KsRectContents.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace {

void setUpOnce()
{
    static const bool done = [] {
        ksFuzzSetUpParsers();
        KsTileCache::configure(int64_t(192) << 20, 524288);
        ksRegisterImageIO();
        ksRegisterStageRasters();
        return true;
    }();
    (void)done;
}

// Computes the pixels at the corners and the centre of the raster.
void computeSomePixels(KsRaster& raster)
{
    const int w = raster.levelWidth(0), h = raster.levelHeight(0);
    if (w <= 0 || h <= 0)
        return;
    const int xs[] = {0, w / 2, w - 1};
    const int ys[] = {0, h / 2, h - 1};
    KsReadLocker lock(raster.imageLock());
    for (int y : ys)
        for (int x : xs) {
            KsRectContents contents;
            contents.rect = KsRect(x, y, x + 1, y + 1);
            KsCalcStatus status;
            raster.calcChunky(contents, status, lock);
        }
}

void openRaw(const QString& path, KsMetadata& record)
{
    KsRefPtr<KsImageCore> image(new KsImageCore);
    KsRefPtr<KsRaster> converter;
    {
        KsWriteLocker lock(image->lock());
        converter = KsRawReader::openRaw(path, 512, image.get(), record, nullptr, lock);
    }
    if (converter)
        computeSomePixels(*converter);
    converter = KsRefPtr<KsRaster>();
    QCoreApplication::sendPostedEvents();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (64u << 20))
        return 0;
    setUpOnce();
    const QString path = ksFuzzWriteNamedFile(data, size);
    KsMetadata record;
    if (path.isEmpty() || !ksFuzzLoadRecord(path, record))
        return 0;
    try {
        const KsFileReaderRef reader = KsImageIO::readerForFile(path, &record);
        if (!reader)
            return 0;
        if (reader->isRaw())
            openRaw(path, record);
        else
            KsImageIO::loadScanlinesToQImage(path, 256, reader, KsColorProfile::sRGB(), &record, nullptr);
    } catch (const KsEx&) {
    }
    return 0;
}
