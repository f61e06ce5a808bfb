#pragma once

#include "color/KsColorProfile.h"

#include <QString>

// The choices of the render dialog: how an image is to be rendered and
// saved, apart from the file it goes to. A plain value, so that one set of
// choices (a batch's) is given to many images as a whole.
struct KsOutputChoices
{
    KsOutputChoices();

    QString outputSuffix;
    QString outputTemplate;
    KsColorProfileRef profile;
    bool embedProfile = true;
    float sizeFraction = 1.0f;
    int xResolution = 72;
    int yResolution = 72;
    int resolutionUnit = 2;
    int bitDepth = 16;
    int compression = 0;
    int quality = 95;
    int metadataFilter = 3;
    bool embedSettings = true;
    bool inheritMakernote = true;
};
