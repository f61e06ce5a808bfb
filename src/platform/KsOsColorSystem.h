#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the desktop offers for colour management, in place of the Windows
// colour system: the folders where users and the system install ICC
// profiles, and the profile that the X server publishes for each screen
// (the _ICC_PROFILE atoms on the root window). Without an X display every
// query simply finds nothing.
namespace KsOsColorSystem {

// The user's and the system's "icc" folders that exist, user's first:
// $XDG_DATA_HOME/icc (~/.local/share/icc), ~/.color/icc, then
// <dir>/color/icc for every folder of $XDG_DATA_DIRS (/usr/local/share,
// /usr/share). Each folder is named once.
QStringList iccFolders();

// The name of the root-window property that holds the profile of the
// screen: "_ICC_PROFILE" for screen 0, "_ICC_PROFILE_<n>" for screen n.
QString screenProfileAtom(int screen);

// The bytes of the screen's profile as the X server holds them; empty
// when there is no display, no such property, a property that is not a
// byte array, or one larger than maxScreenProfileBytes.
QByteArray screenProfile(int screen);

constexpr int maxScreenProfileBytes = 32 * 1024 * 1024;

} // namespace KsOsColorSystem
