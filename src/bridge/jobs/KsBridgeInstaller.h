#pragma once

// Installs the bridge's parts that the lower layers reach through their
// hooks: the transaction registry, the maker of the filter plug-in's
// session and the filter source raster's registration. Called once at
// start-up.
void ksInstallBridge();
