#pragma once

// One pixel of the internal linear RGB space: r, g, b and alpha on the
// 0 to 256 scale, alpha 256 opaque. The same four floats in the same order
// form one pixel of a chunky buffer.
struct KsPixel
{
    float r;
    float g;
    float b;
    float a;
};

static_assert(sizeof(KsPixel) == 16, "a chunky pixel is four floats");
