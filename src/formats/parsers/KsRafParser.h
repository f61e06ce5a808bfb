#pragma once

#include "formats/metadata/KsFileParser.h"

#include <QString>

#include <cstdint>

class KsRaster;
class KsReadLocker;
class KsStatus;
class KsTileRaster;

// The parser of Fujifilm RAF files: the embedded JPEG with its Exif data
// (directory record "FujiPreview") and the raw directory, whose image
// size is stored at priority 11. It also reads the raw data of a RAF
// file: it checks the container (sensor size, where the data lies, its bit
// depth) and has the installed raw decoder (KsRafDecodeHook) decode it.
class KsRafParser : public KsFileParser
{
public:
    // Where a RAF file keeps its raw data, as its container states it.
    struct RawLayout
    {
        int width = 0;           // photosites, from the raw directory
        int height = 0;
        uint64_t dataOffset = 0; // of the raw data in the file
        uint64_t dataLength = 0;
        int bitDepth = 0;        // 0 when the container names none
    };

    KsRafParser() = default;
    ~KsRafParser() override = default;

    QList<KsFileFormat> formats() const override;
    QList<KsFileFormat> detect(KsByteStream& stream) override;
    void parse(KsByteStream& stream, KsMetadata& metadata) override;

    // Reads the Bayer mosaic of a RAF file into a raw raster (see
    // KsRafDecodeHook::decodeBayer for what the raster gets). False when
    // the status cancelled. Failures throw KsEx: "Unable to parse raw file
    // dimensions", "Unable to locate raw data", "RAF Bayer reader: Bit depth
    // %1 unsupported", and the decoder's own.
    bool readBayerRaw(const QString& path, KsRaster& raw, KsStatus* status, KsReadLocker& lock);
    // Reads the X-Trans mosaic of a RAF file into a one-plane tile raster of
    // the image's size, on the 0 to 256 scale, and gives the image column
    // and row at which column and row 0 of the X-Trans pattern lie (the
    // engine's column and row phase). Takes the raster's lock itself.
    // False when the status cancelled: the raster may then be partly
    // written and the offsets are not set.
    bool readXTransRaw(const QString& path, int& columnOffset, int& rowOffset, KsTileRaster& raw,
                       KsStatus* status);

    // The raw data's place in the stream; throws the container messages
    // above (the bit depth is not judged here).
    static RawLayout readRawLayout(KsByteStream& stream);
    // Bit depths whose raw data the readers take.
    static bool isSupportedBitDepth(int bits);

private:
    static RawLayout checkedLayout(const QString& path, const char* reader);
    static void readRawDirectory(KsByteStream& stream, uint32_t offset, uint32_t length, KsMetadata& metadata);
};
