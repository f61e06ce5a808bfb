#pragma once

#include "formats/imageio/KsFileReader.h"

#include <memory>

class KsRawDecoderDriver;

// Monochrome (one 16-bit LinearRaw sample) DNG files as ordinary scanline
// files: the raw decoder driver decodes the whole image on open, and rows
// are handed out as 16-bit grey scanlines. Chosen by readerForFile only;
// never registered.
class KsDNGMonoReader : public KsFileReader
{
public:
    KsDNGMonoReader();
    ~KsDNGMonoReader() override;

    KsFileReaderRef clone() const override;
    QString name() const override;
    QString filter() const override;
    int extensionCount() const override { return 1; }
    QString extension(int i) const override;

    void open(const QString& path, KsScanlineFormat& format, KsStatus* status) override;
    void readScanline(void* buffer, int bytes) override;
    bool close(bool abandoned) override;

private:
    std::unique_ptr<KsRawDecoderDriver> m_driver;
};
