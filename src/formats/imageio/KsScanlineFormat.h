#pragma once

#include "pixel/KsPixelFormat.h"
#include "color/KsColorProfile.h"

#include <QString>

// What a reader reports when it opens a file: the stored layout of its
// rows, their size, and the file's own colour profile.
struct KsScanlineFormat
{
    KsPixelFormat format;
    int width = 0;
    int height = 0;
    // The profile embedded in the file; null when the file carries none.
    KsColorProfileRef profile;
    // A built-in profile named instead of an embedded one ("Grayscale
    // Linear" for the linear grey of monochrome DNG files); empty when the
    // reader names none.
    QString builtinProfile;

    // Bytes per sample times channels (colour, alpha, fillers) times width.
    int scanlineBytes() const;
    // The file's profile: the embedded one when it is valid, else the
    // built-in one named, else null.
    KsColorProfileRef fileProfile() const;
};
