#pragma once

// Installs what the image layer reaches of the editor: the settings
// chooser of the image manager (the editor's settings selection dialog).
// Called once at start-up.
void ksInstallEditor();
