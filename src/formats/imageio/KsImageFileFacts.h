#pragma once

#include <QString>

class KsMetadata;

// The few values of an image file's metadata record that choosing a reader
// and the raw level rules look at. An unset item is given as the value
// named beside it.
struct KsImageFileFacts
{
    // Upper-case format name found by the container parser; empty when
    // unknown.
    QString formatKey;
    // TIFF Make and Model; empty when unset.
    QString make;
    QString model;
    // The record holds a directory named "IFD0.0", with these items.
    bool hasIfd0 = false;
    int ifd0Photometric = -1;     // -1 unset
    int ifd0SamplesPerPixel = -1; // -1 unset
    int ifd0BitsPerSample = -1;   // first value; -1 unset or empty
    int ifd0Compression = -1;     // -1 unset
    // Record-level TIFF items.
    int photometric = -1;         // -1 unset
    int cfaRepeatRows = -1;       // CFARepeatPatternDim, -1 unless it holds two values
    int cfaRepeatColumns = -1;
    // EXIF GainControl (-1 unset) and the first ISO value (0 unset).
    int gainControl = -1;
    int iso = 0;
    // aux "White level"; -1 unset.
    int auxWhiteLevel = -1;
};

// The facts of a loaded metadata record.
KsImageFileFacts ksImageFileFacts(const KsMetadata& record);
