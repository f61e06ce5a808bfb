#pragma once

// Registers the raster classes of the pipeline stages with the raster
// factory (KsRawRaster, KsRGGBConverter, then the stages of the stack in
// their order) and installs the makers of the raw open path. Called once at start-up (and by tests); calling it again
// changes nothing.
// It also installs the X-Trans reader's prototype for readerForFile.
void ksRegisterStageRasters();
