/*
 * Checks the listing request: which files of a folder it lists, how it pairs RAW files with JPEGs,
 * how it sorts, and which signals it sends. Each test fills the image folder, puts properties into
 * the memory cache where the order needs them, and executes the request on its own thread while
 * the queue's signals are recorded in sequence. Orders that need properties send begin, progress
 * and end around the loading; the listing itself comes last, as ready. A cancelled request sends
 * none of them.
 */
#include "BrowserWorkSupport.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserListingRequest.h"
#include "io/KsColorCode.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// What a listing sent through its queue, in order.
struct ListingSignals
{
    QStringList events;
    QString folder;
    QStringList paths;
    // Path of the listed file to the extension of the file that accompanies it, such as JPG or
    // THM.
    QHash<QString, QString> sidecars;
    bool ready = false;
    // No progress value is negative, so -1 never cancels.
    int progressToCancelAt = -1;
    KsSortCancelFlag keptFlag;
};

// Direct connections run the handlers inside the emit, on the thread that executes the request. No
// event loop is needed, the events keep their true order, and a cancel stored in the progress
// handler is seen before the next file is loaded. The handlers write to s by reference, so it has
// to outlive the execution.
void record(KsBrowserWorkQueue& queue, ListingSignals& s)
{
    QObject::connect(
        &queue, &KsBrowserWorkQueue::filePathsReady, &queue,
        [&s](QString folder, QStringList paths, QHash<QString, QString> sidecars) {
            s.events << "ready";
            s.folder = folder;
            s.paths = paths;
            s.sidecars = sidecars;
            s.ready = true;
        },
        Qt::DirectConnection);
    QObject::connect(
        &queue, &KsBrowserWorkQueue::sortBegin, &queue, [&s](int n) { s.events << QString("begin %1").arg(n); },
        Qt::DirectConnection);
    QObject::connect(
        &queue, &KsBrowserWorkQueue::sortProgress, &queue,
        [&s](int i, KsSortCancelFlag flag) {
            s.events << QString("progress %1").arg(i);
            s.keptFlag = flag;
            if (i == s.progressToCancelAt)
                flag->store(true);
        },
        Qt::DirectConnection);
    QObject::connect(
        &queue, &KsBrowserWorkQueue::sortEnd, &queue, [&s] { s.events << "end"; }, Qt::DirectConnection);
}

class KsBrowserListingRequestTest : public BrowserWorkFixture
{
protected:
    // Runs the request on this thread, owned by a queue without pool.
    ListingSignals run(KsBrowserListingRequest& request, int cancelAt = -1)
    {
        // The queue lives only for this call. What the test looks at afterwards, the kept cancel
        // flag included, must not depend on it.
        KsBrowserWorkQueue queue;
        ListingSignals s;
        s.progressToCancelAt = cancelAt;
        record(queue, s);
        request.setOwner(&queue, queue.relay());
        request.execute();
        return s;
    }
    QStringList names(const QStringList& paths) const
    {
        QStringList n;
        for (const QString& p : paths)
            n << QFileInfo(p).fileName();
        return n;
    }
    // Properties in the memory cache, newer than the file.
    void setProperties(const QString& path, float rating, const QString& label = QString(),
                       const KsDate& date = KsDate())
    {
        KsCachedProperties p;
        p.setValid(true);
        p.setRating(rating);
        p.setColorLabel(label);
        p.setDateCreated(date);
        // An hour ahead, so that the entry counts as newer than a file the test has just written
        // and is used without reading the file.
        p.setCacheTime(QDateTime::currentDateTime().addSecs(3600));
        KsBrowserCache::instance()->insertMemoryProperties(path, p);
    }
    // The creation times a test dictates, since those of freshly written files could not be set 60
    // seconds apart. The function looks into the map at every call, so a test can refill it after
    // useCreatedTimes; a path without an entry gives an invalid time.
    QHash<QString, QDateTime> m_created;
    void useCreatedTimes()
    {
        KsBrowserListingRequest::setCreatedTimeFunction([this](const QString& path) { return m_created.value(path); });
    }
};

} // namespace

TEST_F(KsBrowserListingRequestTest, PairsRawAndJpegWithinSixtySeconds)
{
    struct Case {
        const char* name;
        QStringList files;
        int secondsApart;
        bool rawPlusJpeg;
        QStringList listed;
        QHash<QString, QString> hash;
    };
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1700000000);
    // The limit is inclusive: at 60 seconds the JPEG is still folded into the RAW file, at 61 both
    // are listed and no pair is reported. Base names must match in case. A THM file takes the
    // place of the companion, so the JPEG beside it stays in the listing.
    const QList<Case> cases = {
        {"30 s apart", {"IMG_1.CR2", "IMG_1.JPG"}, 30, true, {"IMG_1.CR2"}, {{"IMG_1.CR2", "JPG"}}},
        {"60 s apart", {"IMG_1.CR2", "IMG_1.JPG"}, 60, true, {"IMG_1.CR2"}, {{"IMG_1.CR2", "JPG"}}},
        {"61 s apart", {"IMG_1.CR2", "IMG_1.JPG"}, 61, true, {"IMG_1.CR2", "IMG_1.JPG"}, {}},
        {"RAW+JPEG off", {"IMG_1.CR2", "IMG_1.JPG"}, 30, false, {"IMG_1.CR2", "IMG_1.JPG"}, {}},
        {"base names differ in case", {"IMG_1.CR2", "img_1.jpg"}, 0, true, {"IMG_1.CR2", "img_1.jpg"}, {}},
        {"a THM sidecar keeps the JPEG", {"IMG_2.CR2", "IMG_2.JPG", "IMG_2.THM"}, 0, true,
         {"IMG_2.CR2", "IMG_2.JPG"}, {{"IMG_2.CR2", "THM"}}},
    };
    useCreatedTimes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_images).removeRecursively();
        QDir().mkpath(m_images);
        m_created.clear();
        for (const QString& f : c.files) {
            const QString path = makeFile(f);
            // The RAW file always gets t0 and the others the distance of the case, so secondsApart
            // is the exact gap that is tested.
            m_created.insert(path, f.endsWith("CR2") ? t0 : t0.addSecs(c.secondsApart));
        }
        KsBrowserListingRequest request(m_images);
        request.setShowRawPlusJPEG(c.rawPlusJpeg);
        const ListingSignals s = run(request);
        ASSERT_TRUE(s.ready);
        EXPECT_EQ(s.folder, m_images);
        EXPECT_EQ(names(s.paths), c.listed);
        // Reduced to file names, so that the expected pairs need not repeat the folder of the
        // test.
        QHash<QString, QString> hash;
        for (auto it = s.sidecars.begin(); it != s.sidecars.end(); ++it)
            hash.insert(QFileInfo(it.key()).fileName(), it.value());
        EXPECT_EQ(hash, c.hash);
    }
}

TEST_F(KsBrowserListingRequestTest, ShowFlagsDecideWhichFilesAreListed)
{
    // A GoPro GPR is an image the program cannot open.
    for (const char* f : {"a.jpg", "b.xmp", "c.txt", "d.png", "e.GPR", "Thumbs.db", ".DS_Store"})
        makeFile(f);
    struct Case {
        bool sidecars;
        bool unsupported;
        QStringList listed;
    };
    // All four combinations of the two flags. The text file, Thumbs.db and .DS_Store appear in
    // none of them, so showing unsupported images does not mean showing every file.
    for (const Case& c : QList<Case>{{false, false, {"a.jpg"}},
                                     {true, false, {"a.jpg", "b.xmp"}},
                                     {false, true, {"a.jpg", "d.png", "e.GPR"}},
                                     {true, true, {"a.jpg", "b.xmp", "d.png", "e.GPR"}}}) {
        SCOPED_TRACE(c.listed.join(",").toStdString());
        KsBrowserListingRequest request(m_images);
        request.setShowSidecars(c.sidecars);
        request.setShowUnsupportedImages(c.unsupported);
        EXPECT_EQ(names(run(request).paths), c.listed);
    }
}

TEST_F(KsBrowserListingRequestTest, SortsByTheOrdersThatNeedProperties)
{
    // The codes are forgotten before the new list is set and again at the end, so that no list
    // carries over between tests.
    ksForgetColorCodes();
    setColorCodes(lightroomColorCodes());
    KsDate early;
    early.setDate(2020, 1, 1);
    KsDate late;
    late.setDate(2021, 6, 1);
    const QString a = makeFile("a.jpg"), b = makeFile("b.jpg"), c = makeFile("c.jpg");
    struct Case {
        int order;
        std::function<void()> setUp;
        QStringList expected;
    };
    // Equal ratings fall back to the name, hence b before c. Red comes before Yellow and a file
    // without a label comes last. A file without a date counts as older than any other, so b is
    // first in one date order and last in the other. The unknown order 99 sorts by name, although
    // the ratings would put b first.
    const QList<Case> cases = {
        {KsSortByRating, [&] { setProperties(b, 5); setProperties(a, 0); setProperties(c, 5); }, {"b.jpg", "c.jpg", "a.jpg"}},
        {KsSortByColor, [&] { setProperties(a, 0, "Yellow"); setProperties(b, 0); setProperties(c, 0, "Red"); },
         {"c.jpg", "a.jpg", "b.jpg"}},
        {KsSortOldestFirst, [&] { setProperties(a, 0, {}, late); setProperties(b, 0); setProperties(c, 0, {}, early); },
         {"b.jpg", "c.jpg", "a.jpg"}},
        {KsSortNewestFirst, [&] { setProperties(a, 0, {}, late); setProperties(b, 0); setProperties(c, 0, {}, early); },
         {"a.jpg", "c.jpg", "b.jpg"}},
        {99, [&] { setProperties(b, 5); setProperties(a, 0); setProperties(c, 5); }, {"a.jpg", "b.jpg", "c.jpg"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.order);
        // Inserted before the request is made; each case replaces the properties that the one
        // before it left in the memory cache.
        k.setUp();
        KsBrowserListingRequest request(m_images);
        request.setSortOrder(k.order);
        const ListingSignals s = run(request);
        EXPECT_EQ(names(s.paths), k.expected);
        // Progress is reported even for the unknown order, so it also loads the properties.
        EXPECT_EQ(s.events, QStringList({"begin 3", "progress 0", "end", "ready"}));
    }
    ksForgetColorCodes();
}

// Labels outside the list, and ratings that are no number, still give one
// consistent order: by position, label text, then name.
TEST_F(KsBrowserListingRequestTest, ComparatorsAreStrictWeakOrderings)
{
    ksForgetColorCodes();
    setColorCodes(lightroomColorCodes());
    QList<KsBrowserListingRequest::SortEntry> entries;
    const QStringList labels = {"Zebra", "Red", "", "Alpha", "Zebra", "Yellow", "Alpha", ""};
    for (int i = 0; i < labels.size(); ++i) {
        KsCachedProperties p;
        p.setColorLabel(labels[i]);
        // The entries at 0, 3 and 6 get no number. Compared with a plain less-than, NaN would be
        // equal to both 0 and 1 while 0 is less than 1, which is no consistent order, and sorting
        // with such a comparison is undefined behaviour. The repeated labels add ties.
        p.setRating(i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : float(i % 2));
        entries.append(KsBrowserListingRequest::SortEntry(QString("/f/%1.jpg").arg(i), p));
    }
    for (int order : {KsSortByRating, KsSortByColor}) {
        SCOPED_TRACE(order);
        for (const auto& x : entries) {
            // For every entry, pair and triple: nothing comes before itself, no two entries come
            // before each other, and x before y with y before z puts x before z.
            EXPECT_FALSE(KsBrowserListingRequest::lessThan(order, x, x));
            for (const auto& y : entries) {
                const bool xy = KsBrowserListingRequest::lessThan(order, x, y);
                EXPECT_FALSE(xy && KsBrowserListingRequest::lessThan(order, y, x));
                for (const auto& z : entries) {
                    if (xy && KsBrowserListingRequest::lessThan(order, y, z)) {
                        EXPECT_TRUE(KsBrowserListingRequest::lessThan(order, x, z));
                    }
                }
            }
        }
    }
    // Different unlisted labels: ordered by their text, after the listed.
    KsCachedProperties zebra, alpha, red;
    zebra.setColorLabel("Zebra");
    alpha.setColorLabel("Alpha");
    red.setColorLabel("Red");
    // The file names run against the expected order, so a comparison that fell through to the name
    // would fail both checks.
    const KsBrowserListingRequest::SortEntry z("/f/a.jpg", zebra), al("/f/b.jpg", alpha), r("/f/c.jpg", red);
    EXPECT_TRUE(KsBrowserListingRequest::lessThan(KsSortByColor, r, al));
    EXPECT_TRUE(KsBrowserListingRequest::lessThan(KsSortByColor, al, z));
    ksForgetColorCodes();

    // Names compare alone only within one folder: otherwise the whole path
    // decides, case-insensitively first.
    const KsCachedProperties none;
    // By name alone a.jpg in B would come before z.jpg in a, and by character code B would come
    // before a; comparing whole paths without case puts a2 first. Paths that differ in nothing but
    // case are then ordered by character code, capitals first, so A comes before a. The same holds
    // within one folder: the entry called lower is B.jpg and comes before b.jpg.
    const KsBrowserListingRequest::SortEntry b1("/f/B/a.jpg", none), a2("/f/a/z.jpg", none), a3("/f/A/z.jpg", none),
        lower("/f/a/B.jpg", none), upper("/f/a/b.jpg", none);
    EXPECT_TRUE(KsBrowserListingRequest::lessThan(KsSortByName, a2, b1));
    EXPECT_TRUE(KsBrowserListingRequest::lessThan(KsSortByName, a3, a2));
    EXPECT_TRUE(KsBrowserListingRequest::lessThan(KsSortByName, lower, upper));
    EXPECT_FALSE(KsBrowserListingRequest::lessThan(KsSortByName, upper, lower));
}

TEST_F(KsBrowserListingRequestTest, ReportsProgressEveryThirtyTwoFiles)
{
    for (int i = 0; i < 70; ++i) {
        const QString path = makeFile(QString("f%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        setProperties(path, float(i % 5));
    }
    KsBrowserListingRequest request(m_images);
    request.setSortOrder(KsSortByRating);
    const ListingSignals s = run(request);
    // Reported at each multiple of 32 below the count, starting with 0. The last stretch, files 65
    // to 69, gets no report of its own, and end follows directly.
    EXPECT_EQ(s.events, QStringList({"begin 70", "progress 0", "progress 32", "progress 64", "end", "ready"}));
    EXPECT_EQ(s.paths.size(), 70);
}

// The receiver's cancel stops the loading before the next file; the
// listing comes in name order, and the flag it kept stays writable.
TEST_F(KsBrowserListingRequestTest, CancellingTheSortListsEveryFileByName)
{
    for (const char* f : {"c.jpg", "a.jpg", "b.jpg"}) {
        const QString path = makeFile(f);
        // By rating c.jpg would come first, so the expected a, b, c shows that the cancelled sort
        // fell back to names.
        setProperties(path, f[0] == 'c' ? 5 : 0);
    }
    KsBrowserListingRequest request(m_images);
    request.setSortOrder(KsSortByRating);
    ListingSignals s = run(request, 0);
    // Three files give a single progress report in any case, so the events alone do not show the
    // cancel; the order of the names does.
    EXPECT_EQ(s.events, QStringList({"begin 3", "progress 0", "end", "ready"}));
    EXPECT_EQ(names(s.paths), QStringList({"a.jpg", "b.jpg", "c.jpg"}));
    ASSERT_TRUE(s.keptFlag);
    // The queue is gone by now, so the flag must be kept alive by the copy that the receiver took.
    s.keptFlag->store(false);
}

// An unreadable file keeps default properties; the folder is still listed.
TEST_F(KsBrowserListingRequestTest, AFileWithoutReadableMetadataKeepsTheListing)
{
    setProperties(makeFile("a.jpg"), 5);
    // An Exif segment whose length runs past the file.
    makeFile("broken.jpg", QByteArray::fromHex("FFD8FFE1FFFF45786966000049492A00"));
    // The segment claims 65,535 bytes in a file of 16. This file has no entry in the memory cache,
    // so the request has to read it and fail. It then sorts with the default rating behind the 5
    // of a.jpg, and the failure is logged.
    KsBrowserListingRequest request(m_images);
    request.setSortOrder(KsSortByRating);
    const ListingSignals s = run(request);
    ASSERT_TRUE(s.ready);
    EXPECT_EQ(names(s.paths), QStringList({"a.jpg", "broken.jpg"}));
    EXPECT_TRUE(log().contains("Cannot read the properties of"));
}

TEST_F(KsBrowserListingRequestTest, EmptyOrMissingFoldersGiveEmptyListings)
{
    struct Case {
        QString folder;
        int order;
        QStringList events;
    };
    // A missing folder is treated like an empty one: the listing is still sent, so the receiver is
    // not left waiting. Sorting by name loads no properties and announces nothing, while sorting
    // by rating announces 0 files and reports no progress.
    for (const Case& c : QList<Case>{{m_images, KsSortByName, {"ready"}},
                                     {m_images + "/missing", KsSortByName, {"ready"}},
                                     {m_images + "/missing", KsSortByRating, {"begin 0", "end", "ready"}}}) {
        SCOPED_TRACE(c.folder.toStdString());
        KsBrowserListingRequest request(c.folder);
        request.setSortOrder(c.order);
        const ListingSignals s = run(request);
        EXPECT_TRUE(s.paths.isEmpty());
        EXPECT_EQ(s.events, c.events);
    }
}

TEST_F(KsBrowserListingRequestTest, ACancelledRequestEmitsNothing)
{
    makeFile("a.jpg");
    KsBrowserListingRequest request(m_images);
    // Cancelled before it runs, so not even an empty listing is sent. Cancelling just the sort
    // still delivers one.
    request.cancel();
    EXPECT_TRUE(run(request).events.isEmpty());
}
