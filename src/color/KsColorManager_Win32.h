#pragma once

#include "color/KsColorManager.h"

// The colour manager in its platform form (the name is kept from the
// Windows build, where the system's colour folder and monitor profiles
// came from the Windows colour system). Here a screen's display profile
// is, in this order: the path in the settings entry of the screen, the
// profile that the X server publishes for the screen, sRGB; and the
// installed profiles are those of the colour folder followed by the
// user's and the system's "icc" folders.
class KsColorManager_Win32 : public KsColorManager
{
    Q_OBJECT

public:
    KsColorManager_Win32() = default;

    // The settings entries, one for each screen of the desktop (at least
    // one), "" where a screen has no entry.
    QStringList screenProfilePaths() override;
    // The screen's _ICC_PROFILE property of the X server, if any.
    QByteArray screenProfileData(int screen, QString* source) override;
    QStringList profileFolders() override;
};
