/*
 * Checks how the access helpers behave on Linux, where files carry no access list, and how
 * CACLInfo answers and prints its entries. The path checks need no file, the second test compares
 * a temporary file's permissions before and after the calls, and the third fills a CACLInfo by
 * hand because its query fails here.
 */
#include "io/CACLInfo.h"
#include "io/KsAccessControl.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

TEST(KsAccessControl, ParentFolderPath)
{
    EXPECT_EQ(ksParentFolderPath(QStringLiteral("/data/file.prof")), QStringLiteral("/data"));
    // A trailing slash is dropped before the last part is cut off, so "/data/sub/" gives "/data"
    // and "/data/" gives the root. A root itself has no parent.
    EXPECT_EQ(ksParentFolderPath(QStringLiteral("/data/sub/")), QStringLiteral("/data"));
    EXPECT_EQ(ksParentFolderPath(QStringLiteral("/data/")), QStringLiteral("/"));
    EXPECT_TRUE(ksParentFolderPath(QStringLiteral("/")).isEmpty());
    EXPECT_TRUE(ksParentFolderPath(QStringLiteral("\\")).isEmpty());
    EXPECT_TRUE(ksParentFolderPath(QString()).isEmpty());
}

TEST(KsAccessControl, GrantAndInheritChangeNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("file.prof"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    // Owner-only bits, so that access added for group or others would show in the final
    // comparison.
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QFileDevice::Permissions before = QFileInfo(path).permissions();

    EXPECT_FALSE(ksParentFolderAllowsAuthenticatedUsers(path));
    EXPECT_FALSE(ksGetFileDacl(path)) << "Linux files carry no access list";
    EXPECT_FALSE(ksGetParentFolderDacl(path));
    // These two report success although they change nothing.
    EXPECT_TRUE(ksInheritAuthenticatedUsersAccess(path));
    EXPECT_TRUE(ksGrantAuthenticatedUsers(path));
    EXPECT_EQ(QFileInfo(path).permissions(), before);
}

TEST(KsAccessControl, EntriesAndOutput)
{
    CACLInfo info(QStringLiteral("/data"));
    EXPECT_EQ(info.outputText(), L"No ACL Info\n");
    EXPECT_EQ(info.Query(), ksResultFail);
    EXPECT_FALSE(info.HasAuthenticatedUsers());

    info.AddAce({false, 0x1, QStringLiteral("S-1-1-0")});
    EXPECT_FALSE(info.HasAuthenticatedUsers());
    info.AddAce({true, 0x1F01FF, QStringLiteral("S-1-5-11")});
    info.AddAce({true, 0x1F01FF, QStringLiteral("S-1-5-21-1-2-3-1001")}); // unknown account: skipped
    EXPECT_TRUE(info.HasAuthenticatedUsers());
    // Allowed entries are printed ahead of denied ones, although the denied one was added first.
    EXPECT_EQ(info.outputText(), L"CACLInfo::Output====\n"
                                 L"Allowed to: NT AUTHORITY\\Authenticated Users [RWX]\n"
                                 L"Denied from: Everyone [R X]\n"
                                 L"====\n");
    info.ClearAces();
    EXPECT_FALSE(info.HasAuthenticatedUsers());
}
