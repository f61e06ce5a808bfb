#pragma once

#include <QString>

#include <cstdint>

// Where the editor keeps its scratch file, how large the image cache may
// grow and where the camera profiles and colour-chart definitions live.
// The scratch folder and the cache size are read from the settings store
// on every call; only the chart folder is looked up once.

// The configured scratch folder when it can be used (created with its
// parents when missing), else the system temporary folder, with a warning
// in the log on every such call.
QString scratchDirectory();
void setScratchDirectory(const QString& folder);

// The stored cache size in megabytes, as stored; without one, the default
// for this machine's memory.
int imageCacheMegabytes();
void setImageCacheMegabytes(int megabytes);
// Three quarters of the physical memory, the largest size offered.
int maxImageCacheMegabytes();
int imageCacheStepMegabytes();
int minImageCacheMegabytes();

// The default size and the largest size for a machine of the given
// physical memory in megabytes.
int defaultImageCacheMegabytes(uint32_t memoryMegabytes);
int maxImageCacheMegabytesFor(uint32_t memoryMegabytes);

// The application data folder + "/profiles"; neither checked nor created.
QString profilesDirectory();

// The first of "chartdefs" beside the program, one and two levels up that
// is a folder, else the first; found once and kept.
QString chartDefsDirectory();
// The same search from a given program folder, done afresh on each call.
QString chartDefsDirectoryFor(const QString& programFolder);
