/*
 * Pins down how the path helpers split, compare and validate strings, mostly with tables of input
 * and expected result. Nothing here creates files; the paths are plain text. Failure messages
 * carry the input, which identifies the row in a table loop. The helpers differ in their rules on
 * separators, trailing slashes and letter case, so a change to one should be checked against the
 * rows of its neighbours.
 */
#include "core/KsPathUtils.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
    const char* path;
    const char* expected;
};

} // namespace

TEST(KsPathUtils, ExtensionIsInTheLastComponentOnly)
{
    // "x" is the fallback passed in the call, returned when the last component has no dot. A
    // trailing dot does count as an extension, an empty one, so "/pics/trailing." gives "" and not
    // "x".
    const PathCase extensions[] = {
        {"/a.dir/file", "x"},      // a dot in a folder name is no extension
        {"file", "x"},
        {"/pics/img.CR2", "CR2"},
        {"/pics/archive.tar.gz", "gz"},
        {"/pics/trailing.", ""},
        {"a.b\\c", "x"},           // backslash separates components too
    };
    for (const auto& c : extensions)
        EXPECT_EQ(QString(c.expected), ksFileExtension(c.path, "x")) << c.path;

    // Only the text after the last dot is replaced, so "y.tar.gz" becomes "y.tar.jpg". A name
    // without a dot gains one.
    const PathCase replaced[] = {
        {"a/b.tif", "a/b.jpg"},
        {"a/b", "a/b.jpg"},
        {"a.dir/file", "a.dir/file.jpg"},
        {"/x/y.tar.gz", "/x/y.tar.jpg"},
    };
    for (const auto& c : replaced)
        EXPECT_EQ(QString(c.expected), ksReplaceExtension(c.path, "jpg")) << c.path;

    // An empty extension still leaves the dot in place; ksStripExtension is the call that removes
    // it too.
    EXPECT_EQ(QString("a/b."), ksReplaceExtension("a/b.tif", ""));
    EXPECT_EQ(QString("a.dir/file"), ksStripExtension("a.dir/file"));
    EXPECT_EQ(QString("/p/img"), ksStripExtension("/p/img.CR2"));
}

TEST(KsPathUtils, NameFunctionsSplitAtSlashBackslashAndColon)
{
    EXPECT_EQ(QString("img"), ksBaseName("/pics/img.CR2"));
    EXPECT_EQ(QString("file"), ksBaseName("/a.dir/file"));
    EXPECT_EQ(QString("img.CR2"), ksFileNameOf("C:img.CR2"));
    EXPECT_EQ(QString("img.CR2"), ksFileNameOf("/pics/img.CR2"));
    EXPECT_EQ(QString("plain"), ksFileNameOf("plain"));
    EXPECT_EQ(QString("/pics/out.CR2"), ksReplaceBaseName("/pics/img.CR2", "out"));
    // With no extension in the old name, none is added to the new one.
    EXPECT_EQ(QString("/a.dir/out"), ksReplaceBaseName("/a.dir/file", "out"));
    EXPECT_EQ(QString("out"), ksReplaceBaseName("img", "out"));
}

TEST(KsPathUtils, FileNameAndParentKeepTrailingSeparators)
{
    // Trailing separators stay with the name: "/dir/sub/" splits into "sub/" and "/dir". The
    // separator between the two parts belongs to neither, so "/dir//" has an empty parent rather
    // than "/". A colon does not split here, unlike in ksFileNameOf, so "C:\" stays whole.
    struct Case {
        const char* path;
        const char* name;
        const char* parent;
    } cases[] = {
        {"/dir/sub/", "sub/", "/dir"},
        {"/dir/sub", "sub", "/dir"},
        {"/dir//", "dir//", ""},
        {"/", "", ""},            // the first character is never trailing
        {"name", "name", ""},
        {"C:\\", "C:\\", ""},
        {"a\\b/c", "c", "a\\b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QString(c.name), ksFileName(c.path)) << c.path;
        EXPECT_EQ(QString(c.parent), ksParentPath(c.path)) << c.path;
    }
}

TEST(KsPathUtils, InsideDirAndDirectChild)
{
    // A folder is not inside itself, and "/ab" shares only a text prefix with "/a". A trailing
    // slash on either side adds no level, so "/a/b/" is still a direct child of "/a". An empty
    // folder name contains nothing.
    struct Case {
        const char* dir;
        const char* path;
        bool inside;
        bool direct;
    } cases[] = {
        {"/a", "/a/b", true, true},
        {"/a", "/ab", false, false},
        {"/a", "/a", false, false},
        {"/A", "/a/b", false, false},     // names are case-sensitive
        {"/a", "/a/b/c", true, false},
        {"/a", "/a/b/", true, true},
        {"/a/", "/a/b", true, true},
        {"", "/a", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.inside, ksIsInsideDir(c.dir, c.path)) << c.dir << " " << c.path;
        EXPECT_EQ(c.direct, ksIsDirectChild(c.dir, c.path)) << c.dir << " " << c.path;
    }
}

TEST(KsPathUtils, RootsDrivesAndEquality)
{
    for (const char* root : {"/", "\\", "D:", "D:\\", "D:/"})
        EXPECT_TRUE(ksIsRootPath(root)) << root;
    for (const char* other : {"D:\\x", "/home", ""})
        EXPECT_FALSE(ksIsRootPath(other)) << other;
    EXPECT_EQ(QString("D"), ksDriveLetter("D:\\x"));
    // A network share has no drive, so the result is empty, as for a path that starts with a
    // slash.
    EXPECT_EQ(QString(), ksDriveLetter("\\\\server\\share"));
    EXPECT_EQ(QString(), ksDriveLetter("/home"));

    // Equality of paths ignores case, also beyond ASCII, while ksIsInsideDir above respects it.
    // The ksStrings functions compare exactly.
    EXPECT_TRUE(ksPathsEqual("/Pics/IMG.cr2", "/pics/img.CR2"));
    EXPECT_TRUE(ksPathsEqual(QString::fromUtf8("/Ä"), QString::fromUtf8("/ä")));
    EXPECT_FALSE(ksStringsEqual("/Pics", "/pics"));
    EXPECT_TRUE(ksStringsDiffer("/Pics", "/pics"));
    EXPECT_FALSE(ksPathsDiffer("/Pics", "/pics"));
    // The ".." cancels "b" and the trailing slash is dropped.
    EXPECT_EQ(QString("/a/c"), ksNativePath("/a/b/../c/"));
}

TEST(KsPathUtils, Utf8Validity)
{
    // The count is an upper limit, and a zero byte ends the check earlier. That is why 0xFF, which
    // UTF-8 never allows, passes after a zero, while a sequence cut off by the count fails.
    struct Case {
        const char* bytes;
        size_t count;
        bool valid;
    } cases[] = {
        {"\xC3\xA9", 2, true},
        {"\xE2\x82\xAC", 3, true},
        {"\xF0\x9F\x98\x80", 4, true},
        {"\x80", 1, false},
        {"\xBF", 1, false},
        {"\xC3\x41", 2, false},
        {"a\xC3", 2, false},          // sequence runs past the end
        {"\xE2\x82", 2, false},
        {"\xF8", 1, false},
        {"\x41\x00\xFF", 3, true},    // stops at the first zero byte
        {"\xC3\xA9", 1, false},       // count cuts the sequence
        {"", 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.valid, ksIsValidUtf8(c.bytes, c.count)) << testing::PrintToString(c.bytes);
    // A null pointer counts as valid whatever the count says.
    EXPECT_TRUE(ksIsValidUtf8(nullptr, 5));
}

TEST(KsPathUtils, CaseInsensitiveSort)
{
    QStringList list{"beta", "Alpha", "gamma", "alpha2", "Beta2"};
    ksSortCaseInsensitive(list);
    EXPECT_EQ((QStringList{"Alpha", "alpha2", "beta", "Beta2", "gamma"}), list);
    EXPECT_TRUE(ksLessCaseInsensitive("apple", "Banana"));
    // Strings that differ only in case are equivalent, so neither is less than the other; a sort
    // needs that from its comparison.
    EXPECT_FALSE(ksLessCaseInsensitive("APPLE", "apple"));
}
