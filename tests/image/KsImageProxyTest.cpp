/*
 * Checks the proxies that stand for an image file by path and mode, and the registry that hands
 * them out. A registered proxy is shared by everyone who asks for the same path, mode and copy
 * index, and its entry goes when the last reference does. An open image hangs on its proxy, which
 * decides whether another open gets the same proxy or a new copy. Each test uses paths of its own,
 * so that proxies from one can't shift the copy indices in another. The last test puts the
 * registry under load from several threads.
 */
#include "image/document/KsImage.h"
#include "image/document/KsImageProxy.h"
#include "image/document/KsImageProxyData.h"
#include "widgets/WidgetTestApp.h"

#include <QCoreApplication>

#include <QVariant>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// An image whose metadata names the path, as an open would leave it.
KsImageRef imageAt(const QString& path)
{
    KsImageRef image(new KsImage);
    image->metadataRecord().output.path = path;
    return image;
}

TEST(KsImageProxyTest, PathsAreCleanedButCaseAndBackslashCount)
{
    const KsImageProxy a = KsImageProxy::forPath(QStringLiteral("/proxy1/photos/./a.nef"), 0);
    EXPECT_EQ(a.filePath(), QStringLiteral("/proxy1/photos/a.nef"));
    EXPECT_EQ(KsImageProxy::forPath(QStringLiteral("/proxy1/photos//a.nef"), 0), a);
    EXPECT_EQ(KsImageProxy::forPath(QStringLiteral("/proxy1/x/../photos/a.nef"), 0), a);
    EXPECT_NE(KsImageProxy::forPath(QStringLiteral("/proxy1/photos/A.NEF"), 0), a);
    // On Linux a backslash is a character of the file name.
    EXPECT_NE(KsImageProxy::forPath(QStringLiteral("/proxy1\\photos\\a.nef"), 0), a);

    // The mode is part of a proxy's identity, so both modes can have a proxy with index 0 for the
    // same path.
    const KsImageProxy other = KsImageProxy::forPath(QStringLiteral("/proxy1/photos/a.nef"), 1);
    EXPECT_NE(other, a);
    EXPECT_EQ(other.copyIndex(), 0);
    EXPECT_EQ(other.photoshopMode(), 1);
    EXPECT_EQ(a.copyIndex(), 0);
    EXPECT_FALSE(a.image());
    EXPECT_FALSE(a.isBackgroundBusy());
}

TEST(KsImageProxyTest, NewCopyCountsLiveProxiesOfEveryMode)
{
    const QString path = QStringLiteral("/proxy2/a.nef");
    // The temporary dies at the end of this statement, which frees index 0 for the next line.
    EXPECT_EQ(KsImageProxy::newCopy(path, 0).copyIndex(), 0); // released at once
    const KsImageProxy zero = KsImageProxy::forPath(path, 0);
    KsImageProxy one = KsImageProxy::newCopy(path, 1);
    const KsImageProxy two = KsImageProxy::newCopy(path, 1);
    EXPECT_EQ(one.copyIndex(), 1);
    EXPECT_EQ(two.copyIndex(), 2);
    // Leaves 0 and 2 live. The next copy gets 3, one past the highest live index: gaps are not
    // filled, and a plain count would give 2, which is taken.
    one = KsImageProxy();
    const KsImageProxy three = KsImageProxy::newCopy(path, 0);
    EXPECT_EQ(three.copyIndex(), 3);
    EXPECT_EQ(three.photoshopMode(), 0);

    // The proxy with index 0 is live in this mode too, but it is not listed as a copy.
    EXPECT_EQ(KsImageProxy::copiesOf(path, 0), QList<KsImageProxy>{three});
    EXPECT_EQ(KsImageProxy::copiesOf(path, 1), QList<KsImageProxy>{two});
}

TEST(KsImageProxyTest, ForOpeningGivesACopyWhileTheFileIsOpen)
{
    const QString path = QStringLiteral("/proxy3/a.nef");
    KsImageProxy first = KsImageProxy::forOpening(path, 0);
    EXPECT_EQ(first, KsImageProxy::find(path, 0));
    // The first proxy holds no image yet, so a second request to open shares it.
    EXPECT_EQ(KsImageProxy::forOpening(path, 0), first);

    first.setImage(imageAt(path));
    KsImageProxy second = KsImageProxy::forOpening(path, 0);
    EXPECT_EQ(second.copyIndex(), 1);
    second.setImage(imageAt(path));
    const KsImageProxy third = KsImageProxy::forOpening(path, 0);
    EXPECT_EQ(third.copyIndex(), 2);

    // Both lists put the highest index first. The third proxy has no image, so it is missing here
    // but appears among the copies; the first has index 0, so it is the other way round.
    EXPECT_EQ(KsImageProxy::openProxiesOf(path, 0), (QList<KsImageProxy>{second, first}));
    EXPECT_EQ(KsImageProxy::copiesOf(path, 0), (QList<KsImageProxy>{third, second}));
    // Taking the image away closes the proxy without unregistering it.
    first.setImage(KsImageRef());
    EXPECT_EQ(KsImageProxy::openProxiesOf(path, 0), QList<KsImageProxy>{second});
}

TEST(KsImageProxyTest, FindAndForImageRegisterNothing)
{
    const QString path = QStringLiteral("/proxy4/never.nef");
    EXPECT_TRUE(KsImageProxy::find(path, 0).isNull());
    EXPECT_TRUE(KsImageProxy::find(path, 0).isNull());
    // Had either lookup registered a proxy, this index would be 1.
    EXPECT_EQ(KsImageProxy::newCopy(path, 0).copyIndex(), 0);

    EXPECT_TRUE(KsImageProxy::forImage(KsImageRef()).isNull());
    const KsImageRef image = imageAt(path);
    EXPECT_TRUE(KsImageProxy::forImage(image).isNull());
    {
        KsImageProxy proxy = KsImageProxy::forPath(path, 0);
        proxy.setImage(image);
        EXPECT_EQ(KsImageProxy::forImage(image), proxy);
        // The match is by image, not by path: another image with the same path finds nothing.
        EXPECT_TRUE(KsImageProxy::forImage(imageAt(path)).isNull());
    }
    EXPECT_TRUE(KsImageProxy::forImage(image).isNull());
}

TEST(KsImageProxyTest, LastReleaseUnregistersAndFreesTheImage)
{
    const QString path = QStringLiteral("/proxy5/a.nef");
    KsImageRef image = imageAt(path);
    const KsImage* raw = image.get();
    KsImageProxy proxy = KsImageProxy::forPath(path, 0);
    proxy.setImage(image);
    // One reference is held here and one by the proxy.
    EXPECT_EQ(image->currentRefCount(), 2);
    const KsImageProxyData* old = proxy.data();

    // The variant holds its own reference, so the proxy stays registered when the named handle is
    // cleared. That also keeps the old data pointer valid for the comparison below.
    QVariant carried = QVariant::fromValue(proxy);
    proxy = KsImageProxy();
    EXPECT_EQ(KsImageProxy::find(path, 0).data(), old);
    carried = QVariant();
    EXPECT_TRUE(KsImageProxy::find(path, 0).isNull());
    // The proxy's share of the image went with it, leaving the one held here.
    EXPECT_EQ(image->currentRefCount(), 1);
    EXPECT_EQ(image.get(), raw);

    const KsImageProxy fresh = KsImageProxy::forPath(path, 0);
    EXPECT_FALSE(fresh.image());
    EXPECT_EQ(fresh.copyIndex(), 0);
    // Storing the proxy in a variant above has already registered the type, so the lookup by name
    // finds it.
    EXPECT_EQ(QMetaType::type("KsImageProxy"), qMetaTypeId<KsImageProxy>());
}

TEST(KsImageProxyTest, ProxyForAnOpenImageStaysOutOfTheRegistry)
{
    const QString path = QStringLiteral("/proxy6/a.nef");
    KsImageRef image = imageAt(path);
    image->setPhotoshopMode(1);
    image->metadataRecord().output.copyNumber = 2;
    const KsImageProxy listed = KsImageProxy::newCopy(path, 1);
    ASSERT_EQ(listed.copyIndex(), 0);
    {
        // Mode and copy index come from the image itself, not from counting the registry, which
        // would have given 1.
        const KsImageProxy own = KsImageProxy::forOpenImage(image);
        EXPECT_EQ(own.image(), image);
        EXPECT_EQ(own.photoshopMode(), 1);
        EXPECT_EQ(own.copyIndex(), 2);
        EXPECT_TRUE(KsImageProxy::forImage(image).isNull());
    }
    // Its release leaves the registered proxy of the same path listed.
    EXPECT_EQ(KsImageProxy::copiesOf(path, 1).size(), 0);
    // Index 1 shows that the listed proxy still holds 0; had its entry been removed, this would be
    // 0 again.
    EXPECT_EQ(KsImageProxy::newCopy(path, 1).copyIndex(), 1);
}

// Worker threads take and drop proxies of a hundred paths while the main
// thread opens and closes images on some of them and readers copy the
// images out. A proxy handed out must be alive: its count is at least one
// and its path is the one asked for.
TEST(KsImageProxyTest, RegistryUnderLoad)
{
    widgetTestApp(); // images dropped last on a worker are released on this thread
    constexpr int paths = 100;
    auto pathOf = [](int i) { return QStringLiteral("/proxyload/%1.nef").arg(i); };
    std::atomic<bool> stop{false};
    // Workers count faults instead of asserting; the main thread checks the sum after joining
    // them.
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Spreads the starting points: thread 1 begins at path 19 and thread 2 at path 38.
            // Overflow of the unsigned counter is harmless.
            unsigned n = unsigned(t) * 7919u;
            while (!stop.load()) {
                const int i = int(n++ % paths);
                KsImageProxy p = KsImageProxy::forPath(pathOf(i), 0);
                if (p.data()->currentRefCount() < 1 || p.filePath() != pathOf(i))
                    ++faults;
                // The returned list holds references, so its proxies must stay alive throughout
                // the loop even if other threads drop theirs.
                for (const KsImageProxy& c : KsImageProxy::copiesOf(pathOf(i), 0)) {
                    if (c.data()->currentRefCount() < 1 || c.copyIndex() == 0)
                        ++faults;
                }
                if (t % 2 == 0) {
                    // The copied reference keeps the image alive even if the main thread takes it
                    // off the proxy during the check.
                    const KsImageRef image = p.image();
                    if (image && image->metadataRecord().output.path != pathOf(i))
                        ++faults;
                }
            }
        });
    }
    std::vector<KsImageProxy> held;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
        const int i = round % paths;
        // Every third round registers a copy and the others use index 0, so the workers meet both
        // kinds.
        KsImageProxy p = (round % 3 == 0) ? KsImageProxy::newCopy(pathOf(i), 0) : KsImageProxy::forPath(pathOf(i), 0);
        p.setImage(imageAt(pathOf(i)));
        held.push_back(p);
        if (held.size() > 20) {
            // Clearing the image comes before dropping the handle, because a worker may still hold
            // this proxy and would keep the image open. About 20 proxies stay open at a time.
            held.front().setImage(KsImageRef());
            held.erase(held.begin());
        }
    }
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(faults.load(), 0);
    // The workers have been joined, so these are the last handles. Delivering the posted events
    // then runs the releases that workers left to this thread, and the registry must end up empty.
    held.clear();
    QCoreApplication::sendPostedEvents();
    for (int i = 0; i < paths; ++i) {
        EXPECT_TRUE(KsImageProxy::find(pathOf(i), 0).isNull());
        EXPECT_TRUE(KsImageProxy::copiesOf(pathOf(i), 0).isEmpty());
    }
}

} // namespace
