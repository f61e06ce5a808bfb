#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// What new stage settings start from, out of the program's preferences,
// and the editing state the stages' panels keep between sessions: the
// program fills the record at start-up and again whenever the user changes
// the preferences; a stage that ends its editing updates its part through
// ksUpdateStageDefaults, which the program stores. The values here are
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
    // The crop aspect new settings start from: the last one chosen.
    int32_t cropMode = 0;
    int32_t cropModeWidth = 1;
    int32_t cropModeHeight = 1;
    // The tone panel's clipping view, automatic highlights and brightness
    // preservation; the geometry panels' vignetting guides and grid.
    bool showClipping = false;
    bool autoHighlights = true;
    bool preserveBrightness = false;
    bool showVignettingGuides = true;
    bool showGrid = true;
};

// A copy of the current record; any thread.
KsStageDefaults ksStageDefaults();
void ksSetStageDefaults(const KsStageDefaults& defaults);
// Changes the record and tells the observer, with the record before and
// after the change (on the caller's thread, outside the record's lock).
void ksUpdateStageDefaults(const std::function<void(KsStageDefaults&)>& change);
void ksSetStageDefaultsObserver(
    std::function<void(const KsStageDefaults& before, const KsStageDefaults& after)> observer);
