#pragma once

// Fills the defaults records of the libraries below the GUI (core, io,
// params, the lens data and the image input and output) from the settings
// store, and has what the libraries change stored back under the same keys
// as it changes. Called at start-up, right after the store opens, and again
// when the lower libraries are registered.
void ksLoadLibraryDefaults();
