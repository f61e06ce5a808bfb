#pragma once

#include "formats/imageio/KsJPEGWriter.h"
#include "formats/imageio/KsJpegErrorManager.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class KsOutputSettings;

// Compresses one band of rows of a JPEG file on its own, so that the bands
// of an image can be compressed on several threads at once. Every band is
// a baseline JPEG of the file's settings whose band height makes exactly
// one restart interval: a restart resets what a band's coding depends on
// (the DC predictions, the bit buffer), so the bands' entropy-coded data
// joined with restart markers between them is the scan of the whole image,
// decoding to the same pixels as one compressor would give. The first band
// carries the file's header and markers; `spliceTo` fixes its frame height
// to the whole image's.
class KsJpegBandEncoder : public KsJPEGWriter::MarkerSink
{
public:
    // Rows of each band (all but the last): 128, or fewer for very wide
    // images, a multiple of the block rows, whose block count fits the
    // 16 bits of the restart interval.
    static int bandRows(int width, bool gray, int quality);

    // A band of `rows` rows (at most bandRows); firstBand makes it carry the
    // file's header. path names the file in every message.
    KsJpegBandEncoder(const QString& path, const KsOutputSettings& output, bool gray, int rows, bool firstBand);
    ~KsJpegBandEncoder() override;
    KsJpegBandEncoder(const KsJpegBandEncoder&) = delete;
    KsJpegBandEncoder& operator=(const KsJpegBandEncoder&) = delete;

    // Markers go into the first band's header, before any row.
    void writeMarker(int code, const QByteArray& data) override;
    void writeRow(const uint8_t* row);
    // The band's bytes as they go into the file: the first band from the
    // start of the file up to the end of its data, with the frame height of
    // the whole image (height); any other band its entropy-coded data
    // alone. Throws KsEx when the library's output cannot be taken apart.
    QByteArray finish(int height);

private:
    void setUp(const KsOutputSettings& output, bool gray, int rows);
    QByteArray splice(const QByteArray& jpeg, int height) const;

    jpeg_compress_struct m_cinfo;
    KsJpegErrorManager m_error;
    unsigned char* m_buffer = nullptr;
    unsigned long m_size = 0;
    bool m_created = false;
    bool m_firstBand;
};
