#pragma once

#include <QString>

#include <cstdint>

struct KsTiffRawData;

// What the raw decoder found for a TIFF-based file, to hold the file's own
// directories against.
struct KsTiffRawView
{
    int64_t fileSize = 0;
    int rawWidth = 0;  // the photosites the decoder is about to read
    int rawHeight = 0;
    bool dng = false;
};

// Checks the raw data that a file's directory declares, before anything is
// decoded from it: every strip or tile starts inside the file, lies over
// none of its header and directories, and starts inside no other image's
// data nor inside another of its own pieces; a DNG's chosen directory is no preview, describes a
// one-sample mosaic with tiles of a size, uncompressed data of exactly the
// bytes its size needs, JPEG data whose frames fill its tiles or strips at
// its bit depth, and an active area and crop inside its size. A file cut
// short is left to the caller, which tells how much is missing. Throws KsEx
// naming the file and what is wrong.
void ksCheckTiffRawData(const KsTiffRawData& data, const KsTiffRawView& view, const QString& path);

// The reason that a GoPro GPR (a DNG-like mosaic in GoPro's VC-5
// compression, TIFF compression 9) is not opened: "GoPro GPR files (VC-5)
// are not supported".
QString ksVc5UnsupportedText();
