#pragma once

#include "formats/imageio/KsImageFileFacts.h"
#include "formats/parsers/KsLibRawDecoder.h"
#include "formats/imageio/KsRawLevels.h"
#include "pixel/KsCFAPattern.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class KsRaster;
class KsRawMosaicScaler;
class KsReadLocker;
class KsStatus;
struct KsRawMosaic;
struct KsScanlineFormat;

// The program's layer over the raw decoder library for one file: runs the
// library, then turns what it decoded into the four raw planes of a Bayer
// mosaic with corrected black and white levels, or into 16-bit grey rows
// of a monochrome file.
class KsRawDecoderDriver
{
public:
    KsRawDecoderDriver();
    ~KsRawDecoderDriver();
    KsRawDecoderDriver(const KsRawDecoderDriver&) = delete;
    KsRawDecoderDriver& operator=(const KsRawDecoderDriver&) = delete;

    // Keeps the record's values and takes its make and model.
    void bindMetadata(const KsImageFileFacts& facts);
    // False when the status cancelled the decode. LibRaw takes no
    // arguments; the extra list is accepted and not used.
    bool run(const QString& path, const QStringList& extra, KsStatus* status = nullptr);
    // Decodes into the mosaic's four float planes; the mosaic is left
    // untouched when the status cancels.
    void decodeBayer(const QString& path, KsRawMosaic& mosaic, KsStatus* status);
    // Decodes straight into the level-0 tiles of a raw raster (four 16-bit
    // channels a cell, one per plane), which it sizes and marks valid; the
    // mosaic gets the pattern, the maxima and the green balance, and no
    // planes. False when the status cancelled: the raster is then partly
    // written.
    bool decodeBayer(const QString& path, KsRaster& raster, KsRawMosaic& mosaic, KsStatus* status,
                     KsReadLocker& lock);
    // Spread the data into LibRaw's four-channel photosites even where it
    // could be read in place; for comparing the two ways.
    void setAlwaysSpread(bool always);
    // The last decode read LibRaw's unpacked data in place.
    bool readsInPlace() const { return m_decoder.readsInPlace(); }
    void decodeMonochrome(const QString& path, KsScanlineFormat& format, KsStatus* status);
    // Copies the next row as width 16-bit samples; the buffer must hold
    // that many bytes.
    void readMonochromeRow(void* buffer, int bytes);

    void makeAndModel(QString& make, QString& model) const;
    void cameraMultipliers(float m[4]) const;
    // White-balance multipliers R, G, B (green 1) that make the decoded
    // mosaic's mean grey: each colour's photosites above its black are
    // summed over the 8 x 8 blocks that hold no photosite near white.
    // For files whose camera records no white balance. False before a
    // decode, for data that is not a 3-colour mosaic, or when no block
    // counts.
    bool greyWorldMultipliers(float m[3]) const;
    void blackLevels(uint16_t black[4]) const;
    uint16_t whiteLevel() const;

    // The pattern of a LibRaw filter word; refuses what the Bayer path
    // cannot decode right.
    static KsCFAPattern patternFor(uint32_t filters, int colors, const QString& make, const QString& model);
    // The library colour of photosite (row, column).
    static int filterColor(uint32_t filters, int row, int column)
    {
        return int((filters >> ((((row << 1) & 14) | (column & 1)) << 1)) & 3);
    }

private:
    static const int* colorToPlane(int colors);
    // Runs the library and builds the scaler of its mosaic; null when the
    // status cancelled.
    std::unique_ptr<KsRawMosaicScaler> prepareBayer(const QString& path, KsStatus* status);
    static void finishMosaic(const KsRawMosaicScaler& scaler, KsRawMosaic& mosaic);
    bool writeTiles(KsRaster& raster, KsRawMosaicScaler& scaler, KsStatus* status);
    KsRawLevelInputs levelInputs() const;

    KsImageFileFacts m_facts;
    QString m_make;
    QString m_model;
    KsLibRawDecoder m_decoder;
    bool m_decoded = false;
    bool m_monochrome = false;
    int m_row = 0;
};
