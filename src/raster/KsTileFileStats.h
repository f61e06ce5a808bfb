#pragma once

#include <cstdint>

// Free bytes, size and block size of the scratch tile file.
struct KsTileFileStats
{
    int64_t freeBytes = 0;
    int64_t fileSize = 0;
    int32_t blockSize = 0;
};
