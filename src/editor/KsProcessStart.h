#pragma once

// The window-free start of a process that develops images, as the program
// and the render tool both run it: the cached preferences, then the image
// cache and scratch file in the configured folder with the configured size,
// the work pool, the processor modules and the XMP toolkit (ksSetupProcess).
// The registrations and hooks follow through the installers. Throws the
// KsEx of the step that failed; ksTeardownProcess undoes it.
void ksStartProcess();
