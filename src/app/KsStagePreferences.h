#pragma once

// Fills the stages' defaults record from the program's preferences (the
// "preset_defaults/...", "editor/..." and "tone_raster/..." keys of the
// settings store) and has the stages' editing state stored back as it
// changes. Called at start-up and after the preferences change.
void ksLoadStageDefaults();
