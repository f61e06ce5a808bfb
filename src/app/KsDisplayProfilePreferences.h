#pragma once

#include <QString>

// The display profile paths the user chose, one a screen, kept in the
// settings store's "color_mgr/display_profile" group under the screen
// number in decimal.
//
// Hands the stored paths to the colour manager; keys that are no screen
// number, screens at or above the manager's limit and empty paths are
// passed over. Called at start-up before the manager loads the first
// screen's profile.
void ksLoadDisplayProfilePaths();

// Stores the path of the screen and hands it to the colour manager.
void ksSaveDisplayProfilePath(int screen, const QString& path);
