#pragma once

#include <cstdint>

class KsByteStream;

// What a TIFF-based raw file's own directories say of the image data that
// begins at a given place: the directory whose first strip (or whose tile
// list, for tiled data) stands there, and the strips or tiles it lists.
struct KsTiffRawData
{
    bool tiled = false;
    int width = 0;  // 0 when the directory names none
    int height = 0;
    int compression = 0;
    int bitsPerSample = 0;
    int samplesPerPixel = 1;
    // The strips or tiles listed, and how many the width, height and
    // strip or tile size call for (0 when that cannot be told).
    int64_t pieces = 0;
    int64_t expectedPieces = 0;
    // The byte counts added up, and the end of the piece that ends last.
    int64_t listedBytes = 0;
    int64_t end = 0;
};

// Walks the directories of the stream's TIFF structure (the chain from
// the header and every SubIFD list, each directory once) for the one
// whose data begins at dataOffset, the way LibRaw names it: a strip
// directory by its first strip's offset, a tiled one by the place of its
// tile-offset list (or of its one tile). False when the stream is no TIFF
// structure or no directory matches. Never throws for the stream's
// content; the stream position is lost.
bool ksFindTiffRawData(KsByteStream& stream, int64_t dataOffset, KsTiffRawData& data);
