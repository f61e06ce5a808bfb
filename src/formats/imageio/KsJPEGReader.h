#pragma once

#include "formats/imageio/KsFileReader.h"

#include <QCoreApplication>

#include <memory>

// JPEG files row by row for the scanline path, through libjpeg-turbo:
// grey files as 8-bit grey rows, YCbCr and RGB files as 8-bit RGB rows.
// CMYK and YCCK files are refused at open. After any failure the reader
// holds nothing open.
class KsJPEGReader : public KsFileReader
{
    Q_DECLARE_TR_FUNCTIONS(KsJPEGReader)

public:
    KsJPEGReader();
    ~KsJPEGReader() override;

    KsFileReaderRef clone() const override;
    QString name() const override;
    QString filter() const override;
    int extensionCount() const override { return 3; }
    QString extension(int i) const override;

    // The status is not used.
    void open(const QString& path, KsScanlineFormat& format, KsStatus* status) override;
    // The next row: width x 1 or x 3 bytes; a smaller buffer, or a row
    // past the last, throws KsEx.
    void readScanline(void* buffer, int bytes) override;
    // Finishes the decoder when every row was read and nothing failed;
    // true when reading stopped early.
    bool close(bool abandoned) override;

private:
    struct State;

    void readHeader(KsScanlineFormat& format);
    void chooseOutputSpace();
    void release();

    std::unique_ptr<State> m_state;
    bool m_failed = false;
};
