#pragma once

// Fills the stages' defaults record from the program's preferences (the
// "preset_defaults/..." keys of the settings store). Called at start-up
// and after the preferences change.
void ksLoadStageDefaults();
