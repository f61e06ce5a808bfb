#pragma once

#include <cstdint>

// The name of a colour-space number of the image description: "sRGB" for
// 0 to "GrayscaleLinear" for 9, "" for any other number.
const char* ksbColorSpaceName(int32_t colorSpace);
