#pragma once

// Registers the raster classes of the image library with the raster
// factory (KsPackedRaster). Called once at start-up (and by tests);
// calling it again changes nothing.
void ksRegisterImageRasters();
