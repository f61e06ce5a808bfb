#include "formats/imageio/KsScanlineFormat.h"

int KsScanlineFormat::scanlineBytes() const { return format.bytesPerSample() * format.samplesPerPixel() * width; }
