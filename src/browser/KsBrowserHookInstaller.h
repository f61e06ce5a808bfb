#pragma once

// Installs the browser's side of the image layer's browser hook: the
// image layer then reaches the browser cache through it. Called once at
// start-up.
void ksInstallBrowserHook();
