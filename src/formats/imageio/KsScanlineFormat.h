#pragma once

#include "pixel/KsPixelFormat.h"

#include <QString>

// What a reader reports when it opens a file: the stored layout of its
// rows, their size, and the file's own colour profile. The colour classes
// sit above this library, so the profile is named here ("Grayscale
// Linear" for the built-in linear grey); empty when the file carries none.
struct KsScanlineFormat
{
    KsPixelFormat format;
    int width = 0;
    int height = 0;
    QString builtinProfile;

    // Bytes per sample times channels (colour, alpha, fillers) times width.
    int scanlineBytes() const;
};
