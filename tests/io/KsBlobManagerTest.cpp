/*
 * Drives the blob store against a temporary folder: items are written, read, listed, removed,
 * exported, imported and copied, and the resulting files are checked byte by byte where the layout
 * matters. The store asks its questions through the installed KsBlobDialogs, so a test first sets
 * the scripted answers, then calls the store, then looks at what was recorded. The dialogs, the
 * I/O defaults and the rename hook are global state, which the fixture resets around each test.
 */
#include "io/KsBlobManager.h"

#include "core/KsEx.h"
#include "io/KsBlobDialogs.h"
#include "io/KsFileUtils.h"
#include "io/KsIoDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Answers the store's boxes from a script and records what they showed.
class FakeDialogs : public KsBlobDialogs
{
public:
    // Information and error boxes go into the same list, so tests tell them apart by the title in
    // front, as in "Error: ...".
    void showInformation(const QString& message, const QString& title) override { shown << title + ": " + message; }
    void showError(const QString& message, const QString& title) override { shown << title + ": " + message; }
    bool confirm(const QString& message, const QString&, const QString&) override
    {
        // Answers are used up from the front. Once the script is empty the reply is yes, so a test
        // that must refuse has to say so.
        confirmations << message;
        return confirmAnswers.isEmpty() ? true : confirmAnswers.takeFirst();
    }
    // Reports the rows in checkRows, plus each row when checkAll is set. With neither set it still
    // returns true, which stands for a user who accepts the list with nothing checked; only cancel
    // makes it return false.
    bool checkItems(const QString& title, const QString&, const QStringList& items, bool allChecked, int,
                    const QString&, const QString&, QList<int>& checked) override
    {
        listTitle = title;
        listed = items;
        startedAllChecked = allChecked;
        checked = checkRows;
        if (checkAll)
            for (int i = 0; i < items.size(); ++i)
                checked << i;
        return !cancel;
    }
    int selectRow(const QString& title, const QString&, const QStringList& items, int, const QString&,
                  const QString&) override
    {
        listTitle = title;
        listed = items;
        // Gives -1 when pick is not among the rows.
        return items.indexOf(pick);
    }
    QString chooseFolder(const QString&, const QString& start) override
    {
        ++folderAsks;
        startFolder = start;
        return folder;
    }

    QStringList shown, confirmations, listed;
    QList<bool> confirmAnswers;
    QList<int> checkRows;
    bool checkAll = false;
    bool cancel = false;
    bool startedAllChecked = false;
    QString listTitle, pick, folder, startFolder;
    int folderAsks = 0;
};

// A file that cannot be opened gives the same empty result as an empty file, so compare against
// non-empty bytes to prove that it exists.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces whatever the file held. A failed ASSERT_TRUE leaves only this helper, and the calling
// test runs on with the failure recorded.
void putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Spells a length field low byte first, whatever the machine's own order: 0x01020304 becomes 04 03
// 02 01.
QByteArray le32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

// Returns the message of a thrown KsEx, or an empty string if the call went through. Exceptions of
// other types pass on to the test framework.
QString errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const KsEx& e) {
        return e.message();
    }
    return QString();
}

// Takes the place of the rename that ends a safe replace and refuses it, so that a write fails
// after its new data has been prepared.
bool noSafeRename(const QString&, const QString&)
{
    return false;
}

class KsBlobManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Sends QStandardPaths to Qt's test locations, away from the user's own settings and data.
        QStandardPaths::setTestModeEnabled(true);
        ksSetIoDefaults(KsIoDefaults());
        ASSERT_TRUE(tmp.isValid());
        KsBlobDialogs::install(&dialogs);
    }
    void TearDown() override
    {
        // The global pointer must be cleared before the dialogs member is destroyed with the
        // fixture, or it would dangle.
        KsBlobDialogs::install(nullptr);
        // Cleared here as well, since a test that stops early would otherwise leave the refusing
        // rename in place for the next one.
        ksSetSafeReplaceRename(nullptr);
        ksSetIoDefaults(KsIoDefaults());
    }
    QString dir(const QString& name) const { return tmp.path() + QLatin1Char('/') + name; }

    QTemporaryDir tmp;
    FakeDialogs dialogs;
};

// Names that are awkward as file names: separators, dots alone, a literal percent escape, reserved
// characters, a line break and non-ASCII letters.
const char* const kNames[] = {
    "a.b",
    "Canon EOS 5D Mark II_EF24-70mm f/2.8L USM_24_2.8",
    "NIKON D850_AF-S NIKKOR 50mm \xC6\x92/1.4G \xE2\x80\x94 \xC3\xBC",
    "../../escape",
    "..",
    "%41 and %",
    "back\\slash:colon*star?",
    "line\nbreak",
};

} // namespace

TEST_F(KsBlobManagerTest, NamesRoundTripAndStayInsideTheFolder)
{
    KsBlobManager store(dir("store"), QStringLiteral("smart_dist"));
    QStringList names;
    for (const char* raw : kNames) {
        const QString name = QString::fromUtf8(raw);
        names << name;
        store.write(name, QStringLiteral("desc ") + name, name.toUtf8() + "-payload");
    }
    for (const QString& name : names) {
        EXPECT_EQ(store.read(name), name.toUtf8() + "-payload") << name.toStdString();
        // A name such as "../../escape" would leave the folder if it were used unencoded.
        EXPECT_EQ(QFileInfo(store.blobPath(name)).absolutePath(), QFileInfo(dir("store")).absoluteFilePath());
    }
    QStringList listed;
    for (const KsBlobInfo& info : store.list(store.directory())) {
        listed << info.name;
        EXPECT_EQ(info.description, QStringLiteral("desc ") + info.name);
    }
    // Both sides are sorted because the order of the listing is not part of the check.
    std::sort(listed.begin(), listed.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(listed, names);

    // Nothing but the item files, all directly in the store's folder.
    QDirIterator it(tmp.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isDir()) {
            // The store's folder is the one directory allowed; a separator that survived encoding
            // would create another.
            EXPECT_EQ(info.fileName(), QStringLiteral("store"));
            continue;
        }
        ++files;
        EXPECT_EQ(info.absolutePath(), QFileInfo(dir("store")).absoluteFilePath()) << info.filePath().toStdString();
        EXPECT_TRUE(info.fileName().endsWith(QLatin1String(".smart_dist")));
    }
    // One file for each name also shows that no two names were encoded to the same file.
    EXPECT_EQ(files, int(sizeof kNames / sizeof kNames[0]));
}

TEST_F(KsBlobManagerTest, EncodingLeavesPlainNamesAlone)
{
    EXPECT_EQ(KsBlobManager::encodeName(QStringLiteral("Canon EOS R5_RF 24-105mm")),
              QStringLiteral("Canon EOS R5_RF 24-105mm"));
    // A slash becomes %2F and a dot %2E, which leaves the dot before the extension as the only one
    // in the file name.
    EXPECT_EQ(KsBlobManager::encodeName(QStringLiteral("f/2.8")), QStringLiteral("f%2F2%2E8"));
    // Decoding accepts just the spelling that encoding produces: "f%2f2" fails for its lower-case
    // hex digits and "a.b" for its bare dot.
    EXPECT_EQ(KsBlobManager::decodeName(QStringLiteral("f%2F2%2E8")), QStringLiteral("f/2.8"));
    // Base names that no item name encodes to belong to no item.
    for (const char* foreign : {"a.b", "f%2f2", "%4", "%ZZ", ""})
        EXPECT_TRUE(KsBlobManager::decodeName(QString::fromLatin1(foreign)).isEmpty()) << foreign;
    KsBlobManager store(dir("store"), QStringLiteral("smart_ca"));
    EXPECT_TRUE(errorOf([&] { store.write(QString(), QString(), QByteArray()); }).startsWith(QLatin1String("KsBlobManager:")));
    // 300 characters of two UTF-8 bytes each make 600 bytes, well over the 255 that common Linux
    // file systems allow for a name.
    EXPECT_TRUE(errorOf([&] { store.write(QString(300, QChar(0x00FC)), QString(), QByteArray()); })
                    .startsWith(QLatin1String("KsBlobManager: Item name too long")));
}

TEST_F(KsBlobManagerTest, FileLayout)
{
    KsBlobManager store(dir("store"), QStringLiteral("smart_nz"));
    store.write(QStringLiteral("empty"), QString(), QByteArray());
    // The layout is the magic, the description's length, the description, the payload's length and
    // the payload. An empty item is therefore 12 bytes long.
    EXPECT_EQ(fileBytes(store.blobPath(QStringLiteral("empty"))), QByteArray("BLOB") + le32(0) + le32(0));
    store.write(QStringLiteral("item"), QStringLiteral("\u00E9"), QByteArray("xyz"));
    // Lengths count UTF-8 bytes, not characters: the single letter of this description takes two.
    EXPECT_EQ(fileBytes(store.blobPath(QStringLiteral("item"))),
              QByteArray("BLOB") + le32(2) + "\xC3\xA9" + le32(3) + "xyz");
    // A shorter rewrite replaces the whole file.
    store.write(QStringLiteral("item"), QStringLiteral("d"), QByteArray("1"));
    EXPECT_EQ(store.read(QStringLiteral("item")), QByteArray("1"));
    EXPECT_EQ(store.list(store.directory()).size(), 2);
    // An absent item reads as empty without an exception, unlike a damaged one.
    EXPECT_TRUE(store.read(QStringLiteral("missing")).isEmpty());
}

TEST_F(KsBlobManagerTest, BadFilesAreRefusedClearly)
{
    KsBlobManager store(dir("store"), QStringLiteral("smart_vig"));
    store.write(QStringLiteral("good"), QStringLiteral("fine"), QByteArray("ok"));
    // Each case breaks at a different point: the magic, the first length, the second length behind
    // a valid one-byte description, and a file that stops within the magic.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* error;
    } cases[] = {
        {"wrongmagic", QByteArray("BOLB") + le32(0) + le32(0), "Invalid header"},
        {"hugedesc", QByteArray("BLOB") + le32(0xFFFFFFF0u) + "abc", "beyond the end"},
        {"hugepayload", QByteArray("BLOB") + le32(1) + "d" + le32(0x7FFFFFFFu) + "abc", "beyond the end"},
        {"short", QByteArray("BL"), ""},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        putFile(store.blobPath(name), c.bytes);
        const QString readError = errorOf([&] { store.read(name); });
        // Reading only the name and description has to refuse the same files, including the one
        // whose description is intact and whose payload length is wrong.
        const QString infoError = errorOf([&] { store.readInfo(store.blobPath(name), name); });
        EXPECT_FALSE(readError.isEmpty()) << c.name;
        EXPECT_FALSE(infoError.isEmpty()) << c.name;
        EXPECT_TRUE(readError.contains(QLatin1String(c.error))) << readError.toStdString();
    }
    EXPECT_EQ(errorOf([&] { store.read(QStringLiteral("wrongmagic")); }),
              QStringLiteral("KsBlobManager: Invalid header for '%1'").arg(store.blobPath(QStringLiteral("wrongmagic"))));
    // Listing skips the four damaged files instead of failing, so one bad file does not hide the
    // good item.
    const QList<KsBlobInfo> items = store.list(store.directory());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].name, QStringLiteral("good"));
}

TEST_F(KsBlobManagerTest, FailedWriteKeepsTheOldItem)
{
    KsBlobManager store(dir("store"), QStringLiteral("smart_ca"));
    store.write(QStringLiteral("item"), QStringLiteral("old"), QByteArray("old payload"));
    ksSetSafeReplaceRename(&noSafeRename);
    EXPECT_FALSE(errorOf([&] { store.write(QStringLiteral("item"), QStringLiteral("new"), QByteArray("new")); }).isEmpty());
    ksSetSafeReplaceRename(nullptr);
    EXPECT_EQ(store.read(QStringLiteral("item")), QByteArray("old payload"));
    // Hidden files are counted too, since a temporary file could have a name with a leading dot.
    EXPECT_EQ(QDir(dir("store")).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file is left";
}

TEST_F(KsBlobManagerTest, RemoveDeletesTheItem)
{
    KsBlobManager store(dir("store"), QStringLiteral("smart_ca"));
    store.write(QStringLiteral("x.y"), QStringLiteral("d"), QByteArray("p"));
    store.remove(QStringLiteral("x.y"));
    EXPECT_TRUE(store.list(store.directory()).isEmpty());
    // Removing an item that is already gone is not an error.
    EXPECT_NO_THROW(store.remove(QStringLiteral("x.y")));
}

TEST_F(KsBlobManagerTest, ExportReportsCollisionsAndKeepsThem)
{
    KsBlobManager store(dir("store"), QStringLiteral("smart_ca"));
    store.write(QStringLiteral("one.1"), QStringLiteral("First"), QByteArray("1"));
    store.write(QStringLiteral("two/2"), QStringLiteral("Second"), QByteArray("2"));
    QDir().mkpath(dir("out"));
    // Occupies the file name that the second item would be exported to.
    putFile(dir("out/") + KsBlobManager::encodeName(QStringLiteral("two/2")) + ".smart_ca", "theirs");

    // Nothing checked: no folder is asked for.
    store.exportItems(QStringLiteral("smart presets"));
    EXPECT_EQ(dialogs.folderAsks, 0);
    EXPECT_EQ(dialogs.listTitle, QStringLiteral("Export smart presets"));
    EXPECT_FALSE(dialogs.startedAllChecked);

    dialogs.checkAll = true;
    dialogs.folder = dir("out");
    store.exportItems(QStringLiteral("smart presets"));
    // No export folder had been remembered, so the chooser starts in the home folder; the folder
    // picked is then stored in the defaults.
    EXPECT_EQ(dialogs.startFolder, QDir::homePath());
    EXPECT_EQ(ksIoDefaults().blobExportFolder, dir("out"));
    EXPECT_EQ(fileBytes(dir("out/") + KsBlobManager::encodeName(QStringLiteral("two/2")) + ".smart_ca"), "theirs");
    KsBlobManager exported(dir("out"), QStringLiteral("smart_ca"));
    EXPECT_EQ(exported.read(QStringLiteral("one.1")), QByteArray("1"));
    // Failures are gathered into a single box at the end, and the item without a collision is
    // exported all the same.
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].startsWith(QLatin1String("Error: One or more errors occured during export: <ul><li>Failed to copy ")));
    EXPECT_EQ(dialogs.shown[0].count(QLatin1String("<li>")), 1);
}

TEST_F(KsBlobManagerTest, ImportAsksBeforeOverwriting)
{
    KsBlobManager source(dir("in"), QStringLiteral("smart_nz"));
    source.write(QStringLiteral("a.1"), QStringLiteral("A"), QByteArray("new a"));
    source.write(QStringLiteral("b.2"), QStringLiteral("B"), QByteArray("new b"));
    source.write(QStringLiteral("c.3"), QStringLiteral("C"), QByteArray("new c"));
    KsBlobManager store(dir("store"), QStringLiteral("smart_nz"));
    store.write(QStringLiteral("a.1"), QStringLiteral("A"), QByteArray("old a"));
    store.write(QStringLiteral("b.2"), QStringLiteral("B"), QByteArray("old b"));

    dialogs.folder = dir("in");
    dialogs.checkAll = true;
    dialogs.confirmAnswers = {false, true}; // keep a, overwrite b
    store.importItems(QStringLiteral("noise presets"));
    // Import starts with the rows checked, while export starts with them unchecked.
    EXPECT_TRUE(dialogs.startedAllChecked);
    // Three items but two questions: c.3 has no counterpart in the store and is copied without
    // asking.
    ASSERT_EQ(dialogs.confirmations.size(), 2);
    EXPECT_EQ(dialogs.confirmations[0],
              QStringLiteral("The file '%1' exists.  Okay to overwrite?").arg(store.blobPath(QStringLiteral("a.1"))));
    EXPECT_EQ(store.read(QStringLiteral("a.1")), QByteArray("old a"));
    EXPECT_EQ(store.read(QStringLiteral("b.2")), QByteArray("new b"));
    EXPECT_EQ(store.read(QStringLiteral("c.3")), QByteArray("new c"));
    // A refused overwrite is the user's choice and is not reported as an error.
    EXPECT_TRUE(dialogs.shown.isEmpty());

    dialogs.folder = dir("empty");
    QDir().mkpath(dir("empty"));
    store.importItems(QStringLiteral("noise presets"));
    // value(0) gives an empty string if nothing was shown, so the check fails cleanly instead of
    // indexing past the end.
    EXPECT_EQ(dialogs.shown.value(0),
              QStringLiteral("Information: There are no noise presets to import in the selected folder"));
}

TEST_F(KsBlobManagerTest, CopyFromOtherCopiesThePayload)
{
    KsBlobManager store(dir("store"), QStringLiteral("smart_dist"));
    // With no items in the store there is nothing to offer, so a notice appears in place of the
    // list.
    store.copyFromOther(QStringLiteral("t"), QStringLiteral("T"), QStringLiteral("smart preset"));
    EXPECT_EQ(dialogs.shown.value(0), QStringLiteral("Information: There is no smart preset to copy."));

    store.write(QStringLiteral("Lens f/2.8"), QStringLiteral("Lens : f/2.8"), QByteArray("trained"));
    store.write(QStringLiteral("Lens f/4.0"), QStringLiteral("Lens : f/4.0"), QByteArray("target"));
    // The list shows descriptions, not item names, hence the text with " : ".
    dialogs.pick = QStringLiteral("Lens : f/2.8");
    store.copyFromOther(QStringLiteral("Lens f/4.0"), QStringLiteral("Lens : f/4.0"), QStringLiteral("smart preset"));
    EXPECT_EQ(dialogs.listTitle, QStringLiteral("Copy from other smart preset"));
    EXPECT_EQ(store.read(QStringLiteral("Lens f/4.0")), QByteArray("trained"));
    // Only the payload is taken over; the target keeps its own description.
    EXPECT_EQ(store.readInfo(store.blobPath(QStringLiteral("Lens f/4.0")), QString()).description,
              QStringLiteral("Lens : f/4.0"));
    // The one entry is the notice from the first call.
    EXPECT_EQ(dialogs.shown.size(), 1) << "no error";
}
