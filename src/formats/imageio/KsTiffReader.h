#pragma once

#include "formats/imageio/KsFileReader.h"
#include "formats/imageio/KsScanlineFormat.h"

#include <QCoreApplication>

#include <cstdint>
#include <memory>
#include <vector>

class KsTiffFile;

// Strip-organised TIFF images (8, 16, 32 or 64 bits per sample, integer
// or floating point, contiguous or separate planes, palette colour, and
// YCbCr) row by row for the scanline path, over libtiff. Integer samples
// of 8 and 16 bits arrive as they are stored (signed ones in offset form);
// 32- and 64-bit samples arrive as floats on the pipeline's 0..256 scale.
// Raw files in TIFF containers are read by the raw readers instead.
class KsTiffReader : public KsFileReader
{
    Q_DECLARE_TR_FUNCTIONS(KsTiffReader)

public:
    // Copies n samples from the strip into the row, step samples apart.
    using Converter = void (*)(const uint8_t* source, void* destination, int n, int step);

    KsTiffReader();
    ~KsTiffReader() override;

    KsFileReaderRef clone() const override;
    QString name() const override;
    QString filter() const override;
    int extensionCount() const override { return 2; }
    QString extension(int i) const override;

    void open(const QString& path, KsScanlineFormat& format, KsStatus* status) override;
    void readScanline(void* buffer, int bytes) override;
    bool close(bool abandoned) override;

    // The converter for a SampleFormat and BitsPerSample; throws KsEx for
    // floating point of 8 or 16 bits.
    static Converter converterFor(int sampleFormat, int bits);

    // libtiff's messages for a file being read: the first error is kept
    // and thrown after the call; warnings are logged, except the noise of
    // "tag ignored" and "unknown field".
    static void tiffErrorHandler(KsTiffFile& file, const QString& message);
    static void tiffWarningHandler(KsTiffFile& file, const QString& message);

private:
    void openFile(const QString& path, KsScanlineFormat& format);
    void describe(KsScanlineFormat& format);
    void readLayout();
    void checkSizes() const;
    void allocateBuffers();
    void readPalette();
    void readWholeImage();
    void loadStrip();
    void convertRow(uint8_t* destination);
    void fixRow(uint8_t* destination) const;
    void release();
    uint16_t tagU16(uint32_t tag, const QString& missing) const;

    std::unique_ptr<KsTiffFile> m_file;
    KsScanlineFormat m_format;
    bool m_contiguous = true;
    uint16_t m_sampleFormat = 1;
    int m_bytesPerSample = 0;
    int m_outSampleSize = 0;
    uint32_t m_rowsPerStrip = 0;
    int m_stripsPerPlane = 0;
    int m_strip = -1;
    uint16_t m_samplesPerPixel = 1;
    // One strip buffer (contiguous) or one per sample (separate planes),
    // however many samples there are; the RGBA image in YCbCr mode.
    std::vector<std::vector<uint8_t>> m_buffers;
    Converter m_convert = nullptr;
    bool m_wholeImage = false;
    int m_row = 0;

    // Rows handed out so far, and the bytes of one stored row per buffer.
    int m_rowsDone = 0;
    int64_t m_stripRowBytes = 0;
    uint16_t m_photometric = 0;
    bool m_invert = false; // WhiteIsZero: bright is 0
    bool m_signedAB = false; // CIE L*a*b*: a* and b* are stored signed
    std::vector<uint16_t> m_palette; // red, green, blue runs of a colour map
};
