#pragma once

#include "core/KsRefPtr.h"
#include "formats/imageio/KsFileReader.h"

#include <QStringList>

class KsImageCore;
class KsMetadata;
class KsRaster;
class KsStatus;
class KsWriteLocker;

// The registry entry of one raw format: its name, dialog filter and
// extensions. Raw files are not read row by row; the raw open path decodes
// them into the raw planes instead, so the scanline slots refuse.
class KsRawReader : public KsFileReader
{
public:
    KsRawReader(const char* name, const char* filter, QStringList extensions);

    QString name() const override { return m_name; }
    QString filter() const override { return m_filter; }
    int extensionCount() const override { return m_extensions.size(); }
    QString extension(int i) const override;
    bool isRaw() const override { return true; }

    // Builds the raw rasters of the image from the raw file: the raw raster
    // holding the four planes and the demosaicing stage over it, which it
    // returns (the image's source raster); null when the status was
    // cancelled. The record, already loaded from the file, gets the
    // decoder's make and model where it has none, Kodak white-balance
    // levels, and the sensor's size. maximumSize below 1 means full size;
    // otherwise the stage renders half size when either side of the raw
    // planes is at least twice the limit. The caller holds the image's
    // write lock for the whole call. Failures throw KsEx.
    static KsRefPtr<KsRaster> openRaw(const QString& path, int maximumSize, KsImageCore* image,
                                      KsMetadata& record, KsStatus* status, KsWriteLocker& lock);
    // Whether the camera's raw files are read by the RAF parser's Bayer
    // reader rather than the raw decoder driver: nine Fujifilm models,
    // make and model compared without case.
    static bool takesFujifilmPath(const QString& make, const QString& model);
    // The demosaicing mode for raw planes of w x h and the size limit.
    static int demosaicMode(int w, int h, int maximumSize);

    void open(const QString& path, KsScanlineFormat& format, KsStatus* status) override;
    void readScanline(void* buffer, int bytes) override;
    bool close(bool abandoned) override;

private:
    QString m_name;
    QString m_filter;
    QStringList m_extensions;
};
