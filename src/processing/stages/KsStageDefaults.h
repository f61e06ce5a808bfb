#pragma once

#include <QString>

#include <cstdint>

// What new stage settings start from, out of the program's preferences:
// the program fills the record at start-up and again whenever the user
// changes the preferences; the stages only read it. The values here are
// those of a program without stored preferences.
struct KsStageDefaults
{
    // The noise engine, as the preference text (KsNoiseRaster::
    // qualityFromPreference).
    QString noiseEngine = QStringLiteral("4T");
    // Whether luminance noise reduction starts on, for raw and other images.
    bool rawLuminanceNoise = false;
    bool jpegLuminanceNoise = false;
    // The exposure mode and compensation policy of raw images; a value
    // outside the items falls back to 1 and 0.
    int32_t exposureMode = 1;
    int32_t exposureCompPolicy = 0;
    // The colour recovery, brought into 0 to 100.
    int32_t colorRecovery = 100;
};

// A copy of the current record; any thread.
KsStageDefaults ksStageDefaults();
void ksSetStageDefaults(const KsStageDefaults& defaults);
