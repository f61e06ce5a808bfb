// The folder view over real folders: the real browser work pool, browser
// cache and image manager, files made in a temporary folder.
#include "CameraJpegFixture.h"
#include "ThumbGridSupport.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsThumbItem.h"
#include "browser/KsThumbLayout.h"
#include "formats/metadata/KsFileParser.h"
#include "formats/metadata/KsXmpFiles.h"
#include "formats/parsers/KsFileParsers.h"
#include "formats/parsers/KsJpegParser.h"
#include "formats/parsers/KsTiffParser.h"
#include "image/manager/KsImageManager.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "color/KsColorManager.h"
#include "raster/KsTileCache.h"
#include "widgets/KsDialog.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsScrollBar.h"
#include "widgets/KsStatusDlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The view with its protected slots reachable.
class FolderView : public KsThumbLayout
{
public:
    FolderView() : KsThumbLayout(GridForm) {}
    using KsThumbLayout::filePathsReady;
    using KsThumbLayout::onSortProgress;
};

// Every parse of a JPEG or TIFF container goes through the hook first; the
// hook may hold the parsing thread.
class HookedParser : public KsFileParser
{
public:
    // Takes ownership of the inner parser, which does all the real work.
    explicit HookedParser(KsFileParser* inner) : m_inner(inner) {}
    QList<KsFileFormat> formats() const override { return m_inner->formats(); }
    QList<KsFileFormat> detect(KsByteStream& stream) override { return m_inner->detect(stream); }
    void parse(KsByteStream& stream, KsMetadata& metadata) override
    {
        // The hook is copied under the lock and called after it is released. A hook that blocks
        // would otherwise hold s_mutex and stop the other parsing threads along with install() and
        // uninstall().
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> locker(s_mutex);
            hook = s_hook;
        }
        if (hook)
            hook();
        m_inner->parse(stream, metadata);
    }

    // The hook is in place before the parsers are registered, so a parser created right afterwards
    // already finds it.
    static void install(std::function<void()> hook)
    {
        {
            std::lock_guard<std::mutex> locker(s_mutex);
            s_hook = std::move(hook);
        }
        ksRegisterFileParser(QStringLiteral("TIFF"), [] { return new HookedParser(new KsTiffParser); });
        ksRegisterFileParser(QStringLiteral("JPEG"), [] { return new HookedParser(new KsJpegParser); });
    }
    // The plain parsers return first. A hooked parser still alive after that finds an empty hook
    // and just forwards. Calling this without an install() before it is fine, as TearDown() does
    // after every test.
    static void uninstall()
    {
        ksRegisterFileParsers();
        std::lock_guard<std::mutex> locker(s_mutex);
        s_hook = nullptr;
    }

private:
    std::unique_ptr<KsFileParser> m_inner;
    // Static because the registered factories create the parsers, so a test has no instance to
    // hand its hook to.
    static std::mutex s_mutex;
    static std::function<void()> s_hook;
};

std::mutex HookedParser::s_mutex;
std::function<void()> HookedParser::s_hook;

// The seed shifts red and sets blue, so images with different seeds differ. The masks wrap the
// values into a byte: at x = 160 of 320 with seed 1, red is 127 + 40 = 167 and blue is 97.
QImage gradient(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 255 / w + seed * 40) & 255, (y * 255 / h) & 255, (seed * 97) & 255));
    }
    return image;
}

// A baseline TIFF: one uncompressed RGB strip.
QByteArray tiffOf(const QImage& image)
{
    const int w = image.width();
    const int h = image.height();
    // Has to match the number of fixtureEntry() calls below, since both offsets are computed from
    // it.
    const int entries = 9;
    const uint32_t ifdSize = 2 + entries * 12 + 4;
    // The directory follows the 8 byte header. Nine entries make it 2 + 108 + 4 = 114 bytes, so
    // the bit depths start at 122 and, after three 16-bit values, the pixels at 128.
    const uint32_t bitsOffset = 8 + ifdSize;
    const uint32_t pixelsOffset = bitsOffset + 6;
    // The length is given because the signature ends in a zero byte, which would otherwise be
    // taken for the end of the string.
    QByteArray b("II*\0", 4);
    fixturePut32(b, 8);
    // TIFF wants the entries of a directory in ascending order of their tags, so a new one must be
    // put in its place, not at the end.
    fixturePut16(b, entries);
    fixtureEntry(b, 0x0100, 3, 1, uint32_t(w));
    fixtureEntry(b, 0x0101, 3, 1, uint32_t(h));
    // Three 16-bit values need 6 bytes and do not fit into the 4 byte value field, so the entry
    // holds their offset instead.
    fixtureEntry(b, 0x0102, 3, 3, bitsOffset);
    fixtureEntry(b, 0x0103, 3, 1, 1);
    fixtureEntry(b, 0x0106, 3, 1, 2);
    fixtureEntry(b, 0x0111, 4, 1, pixelsOffset);
    fixtureEntry(b, 0x0115, 3, 1, 3);
    fixtureEntry(b, 0x0116, 3, 1, uint32_t(h));
    fixtureEntry(b, 0x0117, 4, 1, uint32_t(w * h * 3));
    // A next directory offset of zero ends the chain: the file holds one image.
    fixturePut32(b, 0);
    for (int i = 0; i < 3; ++i)
        fixturePut16(b, 8);
    // The rows follow each other without padding, to agree with the strip size of w * h * 3 given
    // above; a 200 x 150 image takes 90000 bytes.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRgb c = image.pixel(x, y);
            b.append(char(qRed(c)));
            b.append(char(qGreen(c)));
            b.append(char(qBlue(c)));
        }
    }
    return b;
}

class KsThumbLayoutTest : public ThumbGridFixture
{
protected:
    void SetUp() override
    {
        ThumbGridFixture::SetUp();
        startPool();
        // No dialog waits for a person: each one is noted in boxes and answered with 0 at once. A
        // test can then check that none came up.
        KsDialog::setModalAnswer([this](QDialog* dialog) {
            auto* box = qobject_cast<KsMessageBox*>(dialog);
            boxes << dialog->windowTitle() + (box ? ": " + box->message() : QString());
            return 0;
        });
    }

    // The modal answer stays until the images and the view are gone, so a dialog raised while they
    // close is still answered. It captures this fixture and has to be removed before the fixture
    // ends.
    void TearDown() override
    {
        HookedParser::uninstall();
        KsImageManager* manager = KsImageManager::instance();
        // Each close shortens the list, so the loop takes the first image until none is left.
        while (manager->imageCount() > 0)
            manager->closeImage(manager->image(0), false, nullptr);
        m_view.reset();
        KsDialog::setModalAnswer(nullptr);
        ThumbGridFixture::TearDown();
    }

    // A second call replaces the view but keeps m_listings counting. A hidden view gets no canvas
    // size here; the test sets it after showing the view.
    FolderView& makeView(bool shown, int width = 400, int height = 300)
    {
        m_view = std::make_unique<FolderView>();
        if (shown) {
            m_view->show();
            setCanvasSize(*m_view, width, height);
        }
        QObject::connect(m_view->workQueue(), &KsBrowserWorkQueue::filePathsReady, m_view.get(),
                         [this] { ++m_listings; }, Qt::QueuedConnection);
        return *m_view;
    }

    // Lets the events run until the view waits for no listing.
    static bool waitListed(KsThumbLayout& view)
    {
        QElapsedTimer clock;
        clock.start();
        // Both states matter: a deferred load has not asked for its listing yet, and a pending
        // listing has not been answered. The loop gives up after 10 seconds.
        while (view.isListingPending() || view.isLoadPending()) {
            if (clock.elapsed() > 10000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        settle();
        return true;
    }

    // The test's count of listings is a queued slot of its own, which may
    // run after the view has stopped waiting: lets the events run until it
    // reaches n, so that an equality after it sees every listing made.
    void waitListings(int n)
    {
        // The result is dropped because the caller compares m_listings itself, which reports the
        // actual number when the wait ran out.
        waitFor([this, n] { return m_listings >= n; });
    }

    // The condition is tested before the clock, so one that holds already returns without running
    // any events.
    static bool waitFor(const std::function<bool()>& condition, int ms = 15000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // The numbers are padded to three digits, IMG_000.JPG onwards, so sorting by name gives the
    // order of creation.
    QStringList makeFiles(int n, const QString& pattern = "IMG_%1.JPG")
    {
        QStringList paths;
        for (int i = 0; i < n; ++i)
            paths << makeFile(pattern.arg(i, 3, 10, QLatin1Char('0')));
        return paths;
    }

    // A camera-style JPEG with an Exif thumbnail and, when given, a rating
    // and a colour label in its XMP.
    QString makeCameraJpeg(const QString& name, int seed, float rating, const QString& label)
    {
        const QByteArray main = fixtureJpeg(gradient(320, 240, seed));
        // The Exif segment goes in right after the first two bytes, the start-of-image marker,
        // ahead of everything else in the JPEG.
        const QString path =
            makeFile(name, main.left(2) + fixtureExifSegment(fixtureJpeg(gradient(160, 120, seed))) + main.mid(2));
        // With a rating of 0 and no label no XMP is written at all, so such a file is truly
        // unrated rather than rated 0.
        if (rating > 0 || !label.isEmpty()) {
            KsXMP xmp;
            if (rating > 0)
                xmp.setFloat(kXmpNsXmp, "Rating", double(rating));
            if (!label.isEmpty())
                xmp.setString(kXmpNsXmp, "Label", label);
            saveXmpToFile(xmp, path, true);
        }
        return path;
    }

    QStringList itemPaths() const
    {
        QStringList paths;
        for (int i = 0; i < m_view->itemCount(); ++i)
            paths << m_view->itemAt(i)->path();
        return paths;
    }

    // Searches all folders below the application data, so the test does not depend on how the
    // cache arranges its files.
    QStringList cacheFiles(const QString& suffix) const
    {
        QStringList found;
        QDirIterator it(m_appData, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (file.endsWith(suffix))
                found << file;
        }
        return found;
    }

    // An empty image rectangle marks a cell whose image has not been drawn. An empty grid counts
    // as not painted, or a wait would end before the first item arrives.
    bool allPainted() const
    {
        for (int i = 0; i < m_view->itemCount(); ++i) {
            if (m_view->itemAt(i)->imageRect().isEmpty())
                return false;
        }
        return m_view->itemCount() > 0;
    }

    std::unique_ptr<FolderView> m_view;
    // Raised by a queued slot, so it may lag behind the view's own state; waitListings() bridges
    // that gap.
    int m_listings = 0;
    QStringList boxes;
};

} // namespace

// Setting the folder on a hidden view only marks the load as due. Showing the view turns that into
// a single listing, while a changed display option lists without waiting for a show.
TEST_F(KsThumbLayoutTest, HiddenViewListsOnceWhenShown)
{
    makeFiles(3);
    FolderView& view = makeView(false);
    EXPECT_EQ(view.thumbSizeIndex(), 3);
    EXPECT_TRUE(view.closeButtonsVisible());
    EXPECT_FALSE(view.removeButtonsVisible());
    ASSERT_NE(view.contextMenu(), nullptr);

    view.setFolderPath(m_images);
    settle();
    // Load pending without listing pending is the deferred state: the view knows its folder but
    // has asked for nothing. The scroll offsets are at their no-value mark, since there was no
    // earlier position to keep.
    EXPECT_TRUE(view.isLoadPending());
    EXPECT_FALSE(view.isListingPending());
    EXPECT_EQ(view.savedScrollY(), KsThumbLayout::kNoOffset);
    EXPECT_EQ(m_listings, 0);

    view.show();
    setCanvasSize(view, 400, 300);
    ASSERT_TRUE(waitListed(view));
    waitListings(1);
    EXPECT_EQ(m_listings, 1);
    EXPECT_EQ(view.itemCount(), 3);
    EXPECT_EQ(view.savedScrollX(), KsThumbLayout::kNoOffset);

    // Values the view has already, and the same folder again, list nothing.
    view.setFolderPath(m_images);
    view.showRawPlusJPEG(true);
    view.showSidecars(false);
    view.showUnsupportedImages(true);
    // The fourth setter with a value the view already holds; one that listed regardless would
    // raise the count checked below.
    view.setSortOrder(KsSortByName);
    EXPECT_FALSE(view.isListingPending());
    settle();
    EXPECT_EQ(m_listings, 1);

    // A new value lists at once, also while hidden.
    view.hide();
    view.showSidecars(true);
    EXPECT_TRUE(view.isListingPending());
    ASSERT_TRUE(waitListed(view));
    waitListings(2);
    EXPECT_EQ(m_listings, 2);
}

TEST_F(KsThumbLayoutTest, RefreshWhileHiddenRestoresTheOffsetsAfterTheNextShow)
{
    // At most two cells of 144 pixels fit across a canvas of 400, so 60 files make at least 30
    // rows, far more than an offset of 400 needs.
    makeFiles(60);
    FolderView& view = makeView(true);
    view.setFolderPath(m_images);
    ASSERT_TRUE(waitListed(view));
    ASSERT_EQ(view.itemCount(), 60);
    view.verticalBar()->setValue(400);
    settle();
    const int y = view.yOffset();
    ASSERT_EQ(y, 400);

    view.hide();
    view.refresh();
    EXPECT_TRUE(view.isLoadPending());
    // The offset is saved when the refresh is asked for, because the new listing fills the grid
    // again and the position would be lost.
    EXPECT_EQ(view.savedScrollY(), y);
    settle();
    EXPECT_EQ(m_listings, 1);

    view.show();
    ASSERT_TRUE(waitListed(view));
    waitListings(2);
    EXPECT_EQ(m_listings, 2);
    EXPECT_EQ(view.itemCount(), 60);
    EXPECT_EQ(view.yOffset(), y);
    // A restored offset is used up. If it were kept, a later listing would jump back to it.
    EXPECT_EQ(view.savedScrollY(), KsThumbLayout::kNoOffset);

    // A visible refresh scrolls back to where it was at once.
    view.refresh();
    ASSERT_TRUE(waitListed(view));
    EXPECT_EQ(view.yOffset(), y);
}

TEST_F(KsThumbLayoutTest, SelectionAndPathToCentreWaitForTheListingAndTheLastCallWins)
{
    const QStringList files = makeFiles(60);
    FolderView& view = makeView(true);
    view.setFolderPath(m_images);
    // Makes sure that the calls below meet an unanswered listing; once it has arrived they would
    // act directly and nothing would be deferred.
    ASSERT_TRUE(view.isListingPending());
    view.selectPaths({files[1]});
    view.selectPaths({files[5], files[6]});
    view.scrollToThumb(files[2]);
    view.ensureThumbVisible(files[50]);
    // Each call replaces the request before it: files[1] is dropped from the selection, and the
    // path to show is files[50], not files[2].
    EXPECT_EQ(view.pendingSelection(), (QStringList{files[5], files[6]}));
    EXPECT_EQ(view.ensureVisiblePath(), files[50]);
    EXPECT_EQ(view.itemCount(), 0);

    ASSERT_TRUE(waitListed(view));
    EXPECT_EQ(view.selectedPaths(), (QStringList{files[5], files[6]}));
    EXPECT_TRUE(view.pendingSelection().isEmpty());
    EXPECT_TRUE(view.ensureVisiblePath().isEmpty());
    // The file at index 50 lies well below the first screen, so showing it requires scrolling
    // down.
    EXPECT_GT(view.yOffset(), 0);
    EXPECT_TRUE(view.isItemVisible(view.itemForPath(files[50])->index()));

    // Once listed, the calls act at once.
    view.selectPaths({files[0]});
    EXPECT_EQ(view.selectedPaths(), QStringList{files[0]});
    view.scrollToThumb(files[0]);
    EXPECT_TRUE(view.isItemVisible(0));
}

TEST_F(KsThumbLayoutTest, PairedJpegAndThmSidecarShowAsBadges)
{
    // One raw file paired with a JPEG, one with a THM sidecar, and one JPEG on its own.
    for (const char* name : {"IMG_1.CR2", "IMG_1.JPG", "IMG_2.CR2", "IMG_2.THM", "IMG_3.JPG"})
        makeFile(name);
    FolderView& view = makeView(true);
    ASSERT_TRUE(view.showsRawPlusJPEG());
    view.setFolderPath(m_images);
    ASSERT_TRUE(waitListed(view));
    ASSERT_EQ(itemPaths(), (QStringList{imagePath("IMG_1.CR2"), imagePath("IMG_2.CR2"), imagePath("IMG_3.JPG")}));
    // Keeps the two badge bits only, so hover or selection bits cannot disturb the comparison.
    auto state = [&](int i) { return view.itemAt(i)->state() & (KsThumbItem::HasJpeg | KsThumbItem::HasThm); };
    EXPECT_EQ(state(0), uint32_t(KsThumbItem::HasJpeg));
    EXPECT_EQ(state(1), uint32_t(KsThumbItem::HasThm));
    EXPECT_EQ(state(2), 0u);

    view.showRawPlusJPEG(false);
    ASSERT_TRUE(waitListed(view));
    // Without pairing IMG_1.JPG gets an item of its own. The THM file still gets none, which makes
    // four items out of five files.
    EXPECT_EQ(view.itemCount(), 4);
    for (int i = 0; i < view.itemCount(); ++i)
        EXPECT_EQ(view.itemAt(i)->state() & KsThumbItem::HasJpeg, 0u) << i;
}

TEST_F(KsThumbLayoutTest, OpenCopiesFollowTheirFileAndTheActiveMarkFollowsActivation)
{
    const QString a = makeCameraJpeg("a.jpg", 1, 0, QString());
    const QString b = makeCameraJpeg("b.jpg", 2, 0, QString());
    FolderView& view = makeView(true);
    view.setFolderPath(m_images);
    ASSERT_TRUE(waitListed(view));
    ASSERT_EQ(itemPaths(), (QStringList{a, b}));

    // The tile cache is shared by the whole process, so it is configured only if no earlier test
    // has done so. The cast makes the shift a 64-bit one.
    if (ksTileCache()->tileBytes() == 0)
        KsTileCache::configure(int64_t(192) << 20, 524288);
    KsImageManager* manager = KsImageManager::instance();
    const KsImageProxy original = KsImageProxy::forPath(a, 0);
    manager->openImage(original, nullptr);
    // The proxy made before opening now leads to the image, so proxy and manager share the same
    // record of the file.
    ASSERT_TRUE(original.image()) << boxes.join("; ").toStdString();
    settle();
    EXPECT_EQ(view.itemCount(), 2);
    EXPECT_EQ(view.activeIndex(), 0);
    EXPECT_TRUE(view.itemAt(0)->state() & KsThumbItem::Active);

    manager->openCopy(original, nullptr);
    settle();
    ASSERT_EQ(view.itemCount(), 3);
    // A copy has the path of its file and differs by its copy index, so a path alone does not tell
    // the two items apart.
    const KsImageProxy copy = view.itemAt(1)->imageProxy();
    EXPECT_EQ(copy.filePath(), a);
    EXPECT_EQ(copy.copyIndex(), 1);
    EXPECT_EQ(view.itemAt(2)->path(), b);
    // The copy is active now; the mark has moved.
    EXPECT_EQ(view.activeIndex(), 1);
    EXPECT_FALSE(view.itemAt(0)->state() & KsThumbItem::Active);
    EXPECT_TRUE(view.itemAt(1)->state() & KsThumbItem::Active);

    // A new listing puts the copy right after its file too.
    view.refresh();
    ASSERT_TRUE(waitListed(view));
    ASSERT_EQ(view.itemCount(), 3);
    EXPECT_EQ(view.itemAt(1)->imageProxy(), copy);
    EXPECT_EQ(view.activeIndex(), 1);

    // Closing a copy removes its item, whereas closing the original leaves the item in place, as
    // the file is still in the folder.
    manager->closeImage(copy.image(), false, nullptr);
    settle();
    EXPECT_EQ(itemPaths(), (QStringList{a, b}));
    // The pointer is kept to show that closing the original does not replace its item by a new
    // one.
    KsThumbItem* first = view.itemAt(0);
    manager->closeImage(original.image(), false, nullptr);
    settle();
    EXPECT_EQ(itemPaths(), (QStringList{a, b}));
    EXPECT_EQ(view.itemAt(0), first);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
}

TEST_F(KsThumbLayoutTest, FileNotificationsListOnceRemoveWithCopiesAndRenameInPlace)
{
    const QStringList files = makeFiles(3);
    const KsImageProxy file = KsImageProxy::forPath(files[1], 0);
    // The copy exists before the view lists, so it has to be put in by the listing itself: three
    // files and one copy make four items, with the copy at index 2.
    const KsImageProxy copy = KsImageProxy::newCopy(files[1], 0);
    ASSERT_EQ(copy.copyIndex(), 1);
    FolderView& view = makeView(true);
    view.setFolderPath(m_images);
    ASSERT_TRUE(waitListed(view));
    ASSERT_EQ(view.itemCount(), 4);
    EXPECT_EQ(view.itemAt(2)->imageProxy(), copy);

    KsBrowserManager* manager = KsBrowserManager::instance();
    QDir().mkpath(m_temp.path() + "/other");
    const QString elsewhere = m_temp.path() + "/other/X.JPG";
    // The path belongs to another folder, so the notification must not start a listing.
    manager->notifyFilesAdded({elsewhere});
    settle();
    EXPECT_FALSE(view.isListingPending());
    EXPECT_EQ(m_listings, 1);

    // The files are really created, because the listing reads the folder and does not take the
    // names from the notification.
    const QString d = makeFile("IMG_d.JPG");
    const QString e = makeFile("IMG_e.JPG");
    // One notification naming two files of the folder lists it once. (Two
    // notifications in a row each start a listing, and the first one's
    // listing may finish before the second cancels it.)
    manager->notifyFilesAdded({d, elsewhere, e});
    ASSERT_TRUE(waitFor([&] { return m_listings >= 2 && !view.isListingPending(); }));
    settle();
    EXPECT_EQ(m_listings, 2);
    EXPECT_EQ(view.itemCount(), 6);

    // Removing files[1] takes its copy along, so two paths remove three of the six items.
    manager->notifyFilesRemoved({files[1], d});
    // The manager's notifications arrive queued: a loaded machine may take
    // longer than one settling pause.
    const QStringList left{files[0], files[2], e};
    waitFor([&] { return itemPaths() == left; });
    EXPECT_EQ(itemPaths(), left);

    KsThumbItem* item = view.itemAt(0);
    const QString renamed = imagePath("IMG_z.JPG");
    // The second pair names a file the grid does not hold and must be passed over without spoiling
    // the first.
    manager->notifyFilesRenamed({files[0], imagePath("gone.JPG")}, {renamed, imagePath("none.JPG")});
    waitFor([&] { return view.itemAt(0) == item && item->path() == renamed; });
    settle();
    // The item is the same object as before, so anything that points to it stays valid through a
    // rename.
    EXPECT_EQ(view.itemAt(0), item);
    EXPECT_EQ(item->path(), renamed);
    // The item must use the proxy registered under the new path, or later lookups by path would
    // miss it.
    EXPECT_EQ(item->imageProxy(), KsImageProxy::find(renamed, 0));
    EXPECT_EQ(view.itemCount(), 3);
}

TEST_F(KsThumbLayoutTest, EnsureVisibleOfAFileInAnotherFolderRefreshesButNotThroughALink)
{
    makeFiles(4);
    const QString otherFolder = m_temp.path() + "/other";
    QDir().mkpath(otherFolder);
    const QString other = otherFolder + "/X.JPG";
    QFile(other).open(QIODevice::WriteOnly);
    const QString link = m_temp.path() + "/link";
    ASSERT_TRUE(QFile::link(m_images, link));

    FolderView& view = makeView(true);
    view.setFolderPath(m_images);
    ASSERT_TRUE(waitListed(view));
    ASSERT_EQ(m_listings, 1);

    // On disk but not in the grid yet, so it shows below whether the folder has been listed again.
    const QString added = makeFile("IMG_new.JPG");
    view.ensureThumbVisible(link + "/IMG_new.JPG");
    // The link leads to the folder already shown. The view recognises this and does not list it
    // again, and no request is left behind, although the file has no item.
    EXPECT_FALSE(view.isListingPending());
    EXPECT_TRUE(view.ensureVisiblePath().isEmpty());

    view.ensureThumbVisible(other);
    EXPECT_TRUE(view.isListingPending());
    EXPECT_EQ(view.ensureVisiblePath(), other);
    ASSERT_TRUE(waitListed(view));
    EXPECT_EQ(m_listings, 2);
    // The file is not in the listed folder, so the request can't be met. It is dropped after the
    // listing and does not linger until the next one.
    EXPECT_TRUE(view.ensureVisiblePath().isEmpty());
    EXPECT_NE(view.itemForPath(added), nullptr);
}

// The listing's metadata loading is held at the 33rd file (for at most
// 20 s) until the view has answered the progress there, so the cancel is
// seen at a known point.
TEST_F(KsThumbLayoutTest, CancellingTheRatingSortListsEveryFileInNameOrder)
{
    QStringList names;
    for (int i = 0; i < 100; ++i) {
        const QString name = QString("IMG_%1.JPG").arg(i, 3, 10, QLatin1Char('0'));
        names << imagePath(name);
        // The ratings run through 0 to 5 again and again, so a finished rating sort would differ
        // from the name order expected below.
        makeCameraJpeg(name, i, float((i * 7) % 6), QString());
    }
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    int parses = 0;
    // Waiting on the condition gives up the mutex, so other parsing threads can still count. Only
    // the call that reaches 33 waits; the predicate covers a release that came before the wait.
    HookedParser::install([&] {
        std::unique_lock<std::mutex> locker(mutex);
        if (++parses == 33)
            released.wait_for(locker, std::chrono::seconds(20), [&] { return open; });
    });
    auto release = [&] {
        std::lock_guard<std::mutex> locker(mutex);
        open = true;
        released.notify_all();
    };

    FolderView& view = makeView(true, 800, 600);
    // Starts at -1, so the failure message tells a progress of 0 from none at all.
    int progressSeen = -1;
    // The view outlives the test; the notes go with the test's receiver.
    QObject receiver;
    QObject::connect(view.workQueue(), &KsBrowserWorkQueue::sortProgress, &receiver,
                     [&](int n, KsSortCancelFlag) { progressSeen = n; }, Qt::QueuedConnection);
    // Set before the folder, so the first listing of the files is already the one sorted by
    // rating.
    view.setSortOrder(KsSortByRating);
    view.setFolderPath(m_images);
    KsStatusDlg* dialog = view.statusDlg();
    const bool shown = waitFor([&] {
        return dialog->isVisible() && dialog->messageLabel()->text() == "Extracting metadata for sort";
    });
    EXPECT_TRUE(shown) << progressSeen << dialog->isVisible() << dialog->messageLabel()->text().toStdString() << parses;
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // The progress at 32 is where the view passes on the cancel. Releasing the held parse before
    // it has been seen would let the loading run on past this point.
    EXPECT_TRUE(waitFor([&] { return progressSeen == 32; }));
    release();
    ASSERT_TRUE(waitListed(view));
    // A cancelled sort drops its partial order and lists all 100 files by name.
    EXPECT_EQ(itemPaths(), names);
    EXPECT_FALSE(dialog->isVisible());

    // A progress that arrives after its sort ended changes nothing.
    const KsSortCancelFlag late = std::make_shared<std::atomic<bool>>(false);
    view.onSortProgress(64, late);
    EXPECT_FALSE(late->load());
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(KsThumbLayoutTest, FiftyImagesFillTheirCellsAndASecondVisitPaintsFromTheCache)
{
    QStringList paths;
    const QStringList labels = {"", "Red", "", "Green", ""};
    for (int i = 0; i < 50; ++i) {
        // Every fifth file is a TIFF, which gives 10 of them and 40 JPEGs, so both parsers take
        // part.
        if (i % 5 == 4) {
            paths << makeFile(QString("TIF_%1.tif").arg(i, 2, 10, QLatin1Char('0')), tiffOf(gradient(200, 150, i)));
        } else {
            paths << makeCameraJpeg(QString("JPG_%1.jpg").arg(i, 2, 10, QLatin1Char('0')), i, float(i % 6),
                                    labels[i % 5]);
        }
    }
    // Ten columns and five rows of 144 x 168 cells show every image.
    makeView(true, 1440, 840);
    m_view->setFolderPath(m_images);
    ASSERT_TRUE(waitListed(*m_view));
    ASSERT_EQ(m_view->itemCount(), 50);
    EXPECT_TRUE(waitFor([&] { return allPainted(); }));
    // Painted cells do not mean that the pool is done; the cache files are counted only after the
    // last request has finished.
    EXPECT_TRUE(waitFor([&] { return m_view->workQueue()->isIdle(); }));
    EXPECT_GE(cacheFiles(".thumb").size(), 50);
    EXPECT_FALSE(cacheFiles(".props").isEmpty());

    // As after a restart: the records on disk, the memory caches empty.
    m_view->workQueue()->clear(true);
    m_view.reset();
    settle();
    KsBrowserCache* cache = KsBrowserCache::instance();
    // Cached images depend on the display profile, so removing them needs the same profile they
    // were made for.
    const KsColorProfileRef profile = KsColorManager::instance()->displayProfile();
    for (const QString& path : qAsConst(paths)) {
        cache->removeImage(path, profile);
        cache->removeMemoryProperties(path);
    }
    // Atomic because the hook runs on the threads of the pool.
    std::atomic<int> parses{0};
    HookedParser::install([&parses] { ++parses; });
    makeView(true, 1440, 840);
    m_view->setFolderPath(m_images);
    ASSERT_TRUE(waitListed(*m_view));
    EXPECT_TRUE(waitFor([&] { return allPainted(); }));
    EXPECT_TRUE(waitFor([&] { return m_view->workQueue()->isIdle(); }));
    // No parse at all means that thumbnails and properties both came from the records on disk.
    EXPECT_EQ(parses.load(), 0);
}

// A result already on its way when the folder changed, or a second result
// of the same folder, never mixes files into the grid.
TEST_F(KsThumbLayoutTest, OnlyTheLastListingOfTheShownFolderFillsTheGrid)
{
    const QStringList files = makeFiles(3);
    FolderView& view = makeView(true);
    view.setFolderPath(m_images);
    ASSERT_TRUE(waitListed(view));
    ASSERT_EQ(itemPaths(), files);

    const QString stale = m_temp.path() + "/before";
    // The result names a folder the view does not show, so it is dropped and the items stay.
    view.filePathsReady(stale, {stale + "/A.JPG"}, {});
    EXPECT_EQ(itemPaths(), files);
    // A second result for the shown folder replaces the items instead of adding to them: files[1]
    // is gone and the given order is kept.
    view.filePathsReady(m_images, {files[2], files[0]}, {});
    settle();
    EXPECT_EQ(itemPaths(), (QStringList{files[2], files[0]}));
}

// A folder that cannot be read still answers with a listing: nothing stays
// deferred and no box is shown.
TEST_F(KsThumbLayoutTest, AMissingFolderListsNothingAndLeavesNothingPending)
{
    FolderView& view = makeView(true);
    view.setFolderPath(m_temp.path() + "/missing");
    // The selection waits for a listing that will not contain the file. It has to be dropped when
    // the empty answer arrives, or a later listing could apply it.
    view.selectPaths({m_temp.path() + "/missing/A.JPG"});
    ASSERT_TRUE(waitListed(view));
    EXPECT_EQ(view.itemCount(), 0);
    EXPECT_TRUE(view.pendingSelection().isEmpty());
    EXPECT_TRUE(boxes.isEmpty());

    // An empty path lists nothing and clears the grid.
    makeFiles(2);
    view.setFolderPath(m_images);
    ASSERT_TRUE(waitListed(view));
    ASSERT_EQ(view.itemCount(), 2);
    view.setFolderPath(QString());
    // An empty path is handled without asking the pool, so the grid is empty as soon as the call
    // returns.
    EXPECT_FALSE(view.isListingPending());
    EXPECT_EQ(view.itemCount(), 0);
}

// A new listing stops the metadata loading of the sort that runs before it
// waits for that request; without that the wait lasts until every file is
// read.
TEST_F(KsThumbLayoutTest, ListingAgainStopsTheRunningSort)
{
    for (int i = 0; i < 100; ++i)
        makeCameraJpeg(QString("IMG_%1.JPG").arg(i, 3, 10, QLatin1Char('0')), i, float(i % 6), QString());
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::atomic<int> parses{0};
    HookedParser::install([&] {
        // Only the fifth parse takes the mutex and waits; the others return at once. The atomic
        // counter makes sure that exactly one thread gets the value 5.
        if (++parses != 5)
            return;
        std::unique_lock<std::mutex> locker(mutex);
        released.wait_for(locker, std::chrono::seconds(20), [&] { return open; });
    });
    FolderView& view = makeView(true, 800, 600);
    KsSortCancelFlag sortFlag;
    // The view outlives the test; the notes go with the test's receiver.
    QObject receiver;
    QObject::connect(view.workQueue(), &KsBrowserWorkQueue::sortProgress, &receiver,
                     [&](int, KsSortCancelFlag cancelled) { sortFlag = cancelled; }, Qt::QueuedConnection);
    view.setSortOrder(KsSortByRating);
    view.setFolderPath(m_images);
    // Both are needed: the flag arrives with the first progress, and the fifth parse has to be
    // under way for the sort to be caught in the middle.
    ASSERT_TRUE(waitFor([&] { return sortFlag && parses.load() >= 5; }));

    // The held parse goes on once the new listing has stopped the sort.
    const KsSortCancelFlag held = sortFlag;
    // A thread of its own is needed because refresh() blocks this one until the running request
    // ends, and that request is stuck in the held parse. The loop gives up after 30 seconds, so
    // join() returns even if the flag is never set.
    std::thread opener([&] {
        QElapsedTimer clock;
        clock.start();
        while (!held->load() && clock.elapsed() < 30000)
            QThread::msleep(2);
        std::lock_guard<std::mutex> locker(mutex);
        open = true;
        released.notify_all();
    });
    view.refresh();
    // Read right after refresh() returns, which keeps the parses of the new listing largely out of
    // the number. A sort that had run to its end would have read all 100 files.
    const int readBeforeTheNewListing = parses.load();
    // Joined before the next ASSERT, which returns from the test when it fails; destroying a
    // thread that is still joinable ends the program.
    opener.join();
    EXPECT_LT(readBeforeTheNewListing, 50);
    ASSERT_TRUE(waitListed(view));
    EXPECT_EQ(view.itemCount(), 100);
    EXPECT_TRUE(waitFor([&] { return !view.statusDlg()->isVisible(); }));
}
