#pragma once

// Installs what the lower layers reach of the application shell: the
// first main window and its screen for display scaling, the shell hook of
// the widget kit (the main window and the documentation folders), and the
// push of the shadow XMP and DNG sidecar preferences into the metadata
// record, which it runs once at once. Called once at start-up, after the
// lower libraries' registrations.
void ksInstallApplication();
