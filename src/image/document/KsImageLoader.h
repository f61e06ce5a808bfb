#pragma once

#include "core/KsRefPtr.h"
#include "formats/imageio/KsFileReader.h"
#include "pixel/KsDecimator.h"
#include "color/KsColorProfile.h"

#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <memory>

class KsImage;
class KsPackedRaster;
class KsReadLocker;
class KsStatus;
class KsWriteLocker;

// The loading paths of opening an image file, and the previews that need
// an image document: rows of a scanline reader fill the image's packed
// source raster, halved on the way when a size limit asks for it; raw
// readers go through the raw open path. The decoding of rows straight
// into a QImage lives with the readers (KsImageIO::loadScanlinesToQImage).
class KsImageLoader
{
    Q_DECLARE_TR_FUNCTIONS(KsImageLoader)

public:
    // Takes the rows of the last halving (depth `level`) of a pre-halving
    // decimator and stores them as level-0 rows of the raster; rows of
    // other depths are dropped.
    class DecimatorAdapter : public KsDecimator::OutputAdapter
    {
    public:
        DecimatorAdapter(KsPackedRaster* raster, int level, KsWriteLocker& locker);
        void putScanline(int depth, const void* row, int width) override;

    private:
        KsPackedRaster* m_raster;
        int m_level;
        KsWriteLocker& m_locker;
    };

    // The scanline path: builds the image's base layer over a new packed
    // raster and gives the image its camera profile. A maximum size below 1
    // keeps the full resolution. Cancelled: returns with no base layer.
    static void loadScanlineImage(const QString& path, int maxSize, const KsFileReaderRef& reader, KsImage* image,
                                  KsStatus* status);
    // A decimator feeding the raster with the last of the halvings needed
    // to bring both sides below twice the limit; null when none is needed.
    // outWidth and outHeight receive the size the raster will have.
    static std::unique_ptr<KsDecimator> initDecimator(KsPackedRaster* raster, int width, int height, int limit,
                                                      int& outWidth, int& outHeight, KsWriteLocker& locker);
    // The raw path: the raw open path builds the raw raster and the
    // demosaicing stage over it, which becomes the image's source.
    static void loadRawImage(const QString& path, int maxSize, const KsFileReaderRef& rawReader, KsImage* image,
                             KsStatus* status);

    // A preview rendered through a temporary image; null on any failure.
    static QImage renderQImage(const QString& path, int limit, const KsColorProfileRef& outputProfile,
                               KsStatus* status);
    // The browser's preview decoder: a full render for raw files and files
    // with settings of their own, else the rows decoded straight into the
    // QImage.
    static QImage loadQImage(const QString& path, int limit, const KsColorProfileRef& outputProfile,
                             KsStatus* status);
};
