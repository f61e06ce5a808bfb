#pragma once

#include "color/KsColorProfile.h"

// The settings of images exchanged with Photoshop through the file
// plug-in, and the file types that the format plug-in accepts. The editor's
// Photoshop page edits them; the editor and the bridge read them.

// What happens to the main window when an image goes back to Photoshop:
// 0 lower it, 1 minimise it, 2 quit when no image is left open.
int psFilePluginTerminationPolicy();
void setPsFilePluginTerminationPolicy(int policy);
// Bits per channel, 8 or 16.
int psFilePluginBitDepth();
void setPsFilePluginBitDepth(int bits);
// 0 full size, 1 half, 2 quarter.
int psFilePluginSizeFactor();
void setPsFilePluginSizeFactor(int factor);
// The resolution and its unit (2 pixels per inch, 3 per centimetre).
int psFilePluginResolution();
int psFilePluginResolutionUnit();
void setPsFilePluginResolution(int resolution, int unit);
// The output profile: the RGB display profile whose description is the
// stored one, else the built-in Adobe RGB; looked up once and kept.
KsColorProfileRef psFilePluginIccProfile();
void setPsFilePluginIccProfile(const KsColorProfileRef& profile);
// Forgets the kept profile (tests change the store).
void resetPsFilePluginIccProfile();

// Switches over the suffixes the format plug-in opens; they read and
// change the list only through psFormatPluginFileExtensions and
// setPsFormatPluginFileExtensions (bridge/protocol/KsbSettings.h).
bool psFormatPluginOpensRaw();
bool psFormatPluginOpensJpeg();
bool psFormatPluginOpensTiff();
void setPsFormatPluginOpensRaw(bool on);
void setPsFormatPluginOpensJpeg(bool on);
void setPsFormatPluginOpensTiff(bool on);
