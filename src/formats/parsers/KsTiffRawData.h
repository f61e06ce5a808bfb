#pragma once

#include <cstdint>
#include <vector>

class KsByteStream;

// What a TIFF-based raw file's own directories say of the image data that
// begins at a given place: the directory whose first strip (or whose tile
// list, for tiled data) stands there, and the strips or tiles it lists.
struct KsTiffRawData
{
    // One strip or tile as the directory lists it. For JPEG-compressed
    // data (compression 7) the frame its bytes begin with: whether they
    // begin with a JPEG start marker, and the frame's sample count (lines
    // times samples a line times components) and precision; 0 when no
    // frame header was found.
    struct Piece
    {
        int64_t offset = 0;
        int64_t bytes = 0;
        bool jpegStart = false;
        int64_t frameSamples = 0;
        int framePrecision = 0;
    };

    bool tiled = false;
    int width = 0;  // 0 when the directory names none
    int height = 0;
    int compression = 0;
    int bitsPerSample = 0;
    int samplesPerPixel = 1;
    int photometric = 0;   // 0 when unset
    int64_t subfileType = 0; // NewSubfileType: bit 0 marks a reduced-resolution copy
    int tileWidth = 0;     // tiled data only
    int tileLength = 0;
    int rowsPerStrip = 0;  // strips only; the height when unset
    // The strips or tiles listed, and how many the width, height and
    // strip or tile size call for (0 when that cannot be told).
    int64_t pieces = 0;
    int64_t expectedPieces = 0;
    // The byte counts added up, and the end of the piece that ends last.
    int64_t listedBytes = 0;
    int64_t end = 0;
    // The listed pieces, up to a limit (the first ones).
    std::vector<Piece> pieceList;
    // The places of the file's structure: its header and every directory's
    // table of entries, as [start, end) byte ranges.
    std::vector<std::pair<int64_t, int64_t>> structure;
    // The image data of the other directories (their strips, tiles and
    // JPEG thumbnails) that agrees with itself: uncompressed data of the
    // bytes its size takes, JPEG data that begins with a start marker and
    // ends with an end marker, inside the file. As [start, end) byte ranges
    // with the place of the directory that lists each, up to a limit.
    struct Foreign
    {
        int64_t start = 0;
        int64_t end = 0;
        int64_t directory = 0;
    };
    std::vector<Foreign> foreign;
    // DNG's ActiveArea (top, left, bottom, right) and the default crop's
    // origin and size inside it, where the directory gives them.
    bool hasActiveArea = false;
    double activeArea[4] = {0, 0, 0, 0};
    bool hasCrop = false;
    double cropOrigin[2] = {0, 0};
    double cropSize[2] = {0, 0};
};

// Walks the directories of the stream's TIFF structure (the chain from
// the header and every SubIFD list, each directory once) for the one
// whose data begins at dataOffset, the way LibRaw names it: a strip
// directory by its first strip's offset, a tiled one by the place of its
// tile-offset list (or of its one tile). LibRaw keeps the offset in 32
// bits, so an offset of 2^31 or more may reach here negative; it is
// compared in 32 bits. False when the stream is no TIFF structure or no
// directory matches. Never throws for the stream's content; the stream
// position is lost.
bool ksFindTiffRawData(KsByteStream& stream, int64_t dataOffset, KsTiffRawData& data);

// The place of a TIFF structure's first directory when the stream ends
// before that directory does (a file cut short whose directories stand
// after its data); -1 when the stream is no TIFF structure or the
// directory is there. Never throws for the stream's content.
int64_t ksTiffFirstDirectoryPastEnd(KsByteStream& stream);
