/*
 * Checks two parts of the program's start-up: bringing a stored cache size into range, and handing
 * the lower libraries their folders and dialogs. The first runs a table of sizes through the clamp
 * and reads the message log after each. The second registers a folder inside a temporary
 * directory, then asks the camera profile and colour code which folders they ended up with.
 */
#include "AppTestApp.h"

#include "app/KsProcessSetup.h"
#include "core/KsMessageLog.h"
#include "color/KsColorManager.h"
#include "processing/profiles/KsCameraProfile.h"
#include "widgets/KsCameraProfileInstallDialogs.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(KsProcessSetup, CacheSizeIsClampedAndTheChangeLogged)
{
    appTestApp();
    struct Case
    {
        int stored;
        int maximum;
        int expected;
    };
    // The lower bound of 256 wins over the maximum: 300 with a maximum of 225 gives 256, and 256
    // with that same maximum stays as it is and logs nothing.
    const Case cases[] = {
        {1024, 4096, 1024}, {0, 4096, 256}, {-5, 4096, 256}, {1 << 30, 4096, 4096}, {300, 225, 256}, {256, 225, 256},
    };
    for (const Case& c : cases) {
        // Emptied for each case, or the message of an earlier one would satisfy the search.
        KsMessageLog::clear();
        EXPECT_EQ(c.expected, ksClampCacheMegabytes(c.stored, c.maximum)) << c.stored;
        EXPECT_EQ(c.expected != c.stored, KsMessageLog::instance()->text().contains(QStringLiteral("out of range")))
            << c.stored;
    }
    EXPECT_EQ(QStringLiteral("/tmp/x/sorvane_scratch"), ksScratchFilePath(QStringLiteral("/tmp/x")));
}

// The start-up gives the camera profiles their folder and their boxes.
TEST(KsProcessSetup, LowerLibrariesGetTheProfileFolderAndBoxes)
{
    appTestApp();
    QTemporaryDir data;
    const QString folder = data.filePath(QStringLiteral("profiles"));
    ksRegisterLowerLibraries(folder);
    EXPECT_EQ(folder, KsCameraProfile::profileDirectory());
    EXPECT_EQ(folder, ksCameraProfilesFolder());
    // The cast gives null both when no dialogs are installed and when they are of another type.
    EXPECT_NE(nullptr, dynamic_cast<KsCameraProfileInstallDialogs*>(KsCameraProfileDialogs::installed()));
    EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing is made on start-up";
    // The colour manager lists the installed ICC profiles of the
    // application data folder, made on start-up.
    const QString iccFolder = KsApplication::appDataDir() + QStringLiteral("/icc_profiles");
    EXPECT_EQ(iccFolder, KsColorManager::instance()->colorFolder());
    EXPECT_TRUE(QFileInfo(iccFolder).isDir());
}
