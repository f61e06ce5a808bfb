#include "core/KsCleanupRegistry.h"
#include "SampleFolder.h"
#include "core/KsMessageLog.h"
#include "core/KsStatus.h"
#include "image/document/KsImageProxyData.h"
#include "image/manager/KsImageManager.h"
#include "image/requests/KsBackgroundRenderRequestBody.h"
#include "image/requests/KsBackgroundThumbRequestBody.h"
#include "widgets/KsMessageBox.h"
#include "widgets/WidgetTestApp.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Every signal of the manager as a line "name(argument)", the argument
// being a proxy's file name, "null" or nothing.
class SignalLog
{
public:
    explicit SignalLog(KsImageManager& m)
    {
        auto proxyName = [](const KsImageProxy& p) { return p.isNull() ? QStringLiteral("null") : p.filePath().section('/', -1); };
        auto onProxy = [&m, this, proxyName](void (KsImageManager::*signal)(KsImageProxy), const char* name) {
            QObject::connect(&m, signal, [this, name, proxyName](const KsImageProxy& p) {
                lines << QStringLiteral("%1(%2)").arg(QLatin1String(name), proxyName(p));
            });
        };
        auto onPlain = [&m, this](void (KsImageManager::*signal)(), const char* name) {
            QObject::connect(&m, signal, [this, name] { lines << QStringLiteral("%1()").arg(QLatin1String(name)); });
        };
        auto onRequest = [&m, this, proxyName](void (KsImageManager::*signal)(KsBackgroundRequest), const char* name) {
            QObject::connect(&m, signal, [this, name, proxyName](const KsBackgroundRequest& rq) {
                lines << QStringLiteral("%1(%2)").arg(QLatin1String(name), rq ? proxyName(rq->proxy()) : QStringLiteral("null"));
            });
        };
        onProxy(&KsImageManager::imageOpened, "imageOpened");
        onProxy(&KsImageManager::inboxItemAdded, "inboxItemAdded");
        onProxy(&KsImageManager::inboxItemRemoved, "inboxItemRemoved");
        onProxy(&KsImageManager::outboxItemAdded, "outboxItemAdded");
        onProxy(&KsImageManager::outboxItemRemoved, "outboxItemRemoved");
        onProxy(&KsImageManager::historyItemAdded, "historyItemAdded");
        onProxy(&KsImageManager::historyItemRemoved, "historyItemRemoved");
        onPlain(&KsImageManager::beginOpen, "beginOpen");
        onPlain(&KsImageManager::finishOpen, "finishOpen");
        onPlain(&KsImageManager::inboxCleared, "inboxCleared");
        onPlain(&KsImageManager::inboxChanged, "inboxChanged");
        onPlain(&KsImageManager::outboxCleared, "outboxCleared");
        onPlain(&KsImageManager::outboxChanged, "outboxChanged");
        onPlain(&KsImageManager::historyListCleared, "historyListCleared");
        onPlain(&KsImageManager::historyListChanged, "historyListChanged");
        onPlain(&KsImageManager::backgroundQueueCleared, "backgroundQueueCleared");
        onPlain(&KsImageManager::backgroundQueueChanged, "backgroundQueueChanged");
        onRequest(&KsImageManager::backgroundQueueItemAdded, "backgroundQueueItemAdded");
        onRequest(&KsImageManager::backgroundQueueItemRemoved, "backgroundQueueItemRemoved");
        onRequest(&KsImageManager::backgroundItemBusy, "backgroundItemBusy");
        QObject::connect(&m, &KsImageManager::imageActivated, [this](const KsImageRef& image) {
            lines << (image ? QStringLiteral("imageActivated(image)") : QStringLiteral("imageActivated(null)"));
        });
        QObject::connect(&m, &KsImageManager::imageThumbUpdated, [this](const KsImageRef&) { lines << QStringLiteral("imageThumbUpdated()"); });
    }
    QStringList take()
    {
        QStringList taken;
        taken.swap(lines);
        return taken;
    }
    QStringList lines;
};

// Records every box shown (title and message) and answers it.
struct BoxLog
{
    BoxLog()
        : scope([this](QDialog* dialog) {
              auto* box = qobject_cast<KsMessageBox*>(dialog);
              boxes << (box ? dialog->windowTitle().section(QStringLiteral(" - "), -1) + QStringLiteral(": ") + box->message()
                            : QStringLiteral("other dialog"));
              return 0;
          })
    {
    }
    QStringList boxes;
    ModalAnswerScope scope;
};

// A status whose cancel flag stays set, as if the user pressed Cancel at
// once.
class CancellingStatus : public KsStatus
{
public:
    CancellingStatus() { setCancelled(true); }
    void begin(int min, int max, bool canCancel) override
    {
        KsStatus::begin(min, max, canCancel);
        setCancelled(true);
    }
    void setRange(int, int) override {}
    void showMessage(const QString&) override {}
    void showProgress(int, const QString&) override {}
    void end() override {}
};

class KsImageManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        widgetTestApp();
        static QTemporaryDir store;
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, store.path());
    }
    void SetUp() override
    {
        QSettings().remove(QStringLiteral("image_mgr/history"));
        manager = std::make_unique<KsImageManager>();
        log = std::make_unique<SignalLog>(*manager);
    }
    QString touch(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }
    QString jpeg(const QString& name)
    {
        const QString path = dir.filePath(name);
        QImage pixels(24, 16, QImage::Format_RGB32);
        pixels.fill(qRgb(200, 120, 40));
        EXPECT_TRUE(pixels.save(path, "JPEG"));
        return path;
    }
    static QStringList names(const QList<KsImageProxy>& list)
    {
        QStringList result;
        for (const KsImageProxy& p : list)
            result << p.filePath().section('/', -1);
        return result;
    }
    static QStringList storedHistory()
    {
        QSettings settings;
        QStringList paths;
        const int n = settings.beginReadArray(QStringLiteral("image_mgr/history"));
        for (int i = 0; i < n; ++i) {
            settings.setArrayIndex(i);
            paths << settings.value(QStringLiteral("image")).toString().section('/', -1);
        }
        settings.endArray();
        return paths;
    }

    BoxLog boxes; // no box ever waits for a person
    QTemporaryDir dir;
    std::unique_ptr<KsImageManager> manager;
    std::unique_ptr<SignalLog> log;
};

KsImageRef plainImage()
{
    return KsImageRef(new KsImage);
}

TEST_F(KsImageManagerTest, ActivationAndOrderOfOpenImages)
{
    const KsImageRef image = plainImage();
    manager->setActiveImage(image);
    manager->setActiveImage(image);
    manager->setActiveImage(KsImageRef());
    EXPECT_EQ(log->take(), (QStringList{"imageActivated(image)", "imageActivated(image)", "imageActivated(null)"}));
    EXPECT_FALSE(manager->activeImage());

    // Open three images through the proxy of each.
    QList<KsImageRef> images;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        manager->openImage(KsImageProxy::forPath(jpeg(QLatin1String(name)), 0), nullptr);
        images << manager->activeImage();
    }
    ASSERT_EQ(manager->imageCount(), 3);
    auto order = [&] {
        QList<int> at;
        for (const KsImageRef& i : images)
            at << manager->indexOfImage(i);
        return at;
    };
    EXPECT_EQ(order(), (QList<int>{0, 1, 2}));
    manager->moveImage(images[2], 0);
    EXPECT_EQ(order(), (QList<int>{1, 2, 0}));
    manager->moveImage(images[2], 3);
    manager->moveImage(images[2], -1);
    manager->moveImage(KsImageRef(), 1);
    manager->moveImage(image, 1); // not open
    EXPECT_EQ(order(), (QList<int>{1, 2, 0}));
    manager->swapImages(images[0], images[1]);
    EXPECT_EQ(order(), (QList<int>{2, 1, 0}));
    manager->swapImages(images[0], image);
    EXPECT_EQ(order(), (QList<int>{2, 1, 0}));
    EXPECT_EQ(manager->image(0), images[2]);
    EXPECT_EQ(manager->indexOfImage(image), -1);
}

TEST(KsImageManagerDeathTest, InstanceIsOneObjectDeletedOnceAtQuit)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            widgetTestApp();
            KsImageManager* first = KsImageManager::instance();
            int deleted = 0;
            QObject::connect(first, &QObject::destroyed, [&deleted] { ++deleted; });
            if (KsImageManager::instance() != first)
                std::_Exit(1);
            KsCleanupRegistry::deleteObjects();
            KsCleanupRegistry::deleteObjects();
            std::_Exit(deleted == 1 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(KsImageManagerTest, Inbox)
{
    const QString path = jpeg(QStringLiteral("in.jpg"));
    EXPECT_TRUE(manager->addToInbox(0, path, false, nullptr));
    EXPECT_TRUE(manager->addToInbox(0, path, true, nullptr));
    ASSERT_EQ(manager->inbox().size(), 1);
    const KsImageProxy proxy = manager->inbox().first();
    EXPECT_TRUE(proxy.image());
    EXPECT_EQ(manager->activeImage(), proxy.image());
    QStringList lines = log->take();
    EXPECT_EQ(lines.mid(0, 4), (QStringList{"inboxItemAdded(in.jpg)", "inboxChanged()", "beginOpen()", "imageOpened(in.jpg)"}));
    EXPECT_EQ(lines.count("inboxItemAdded(in.jpg)"), 1);

    const KsImageProxy absent = KsImageProxy::forPath(dir.filePath(QStringLiteral("other.jpg")), 0);
    manager->removeFromInbox(absent);
    manager->removeFromInbox(KsImageProxy());
    manager->removeFromInbox(proxy);
    EXPECT_EQ(log->take(), (QStringList{"inboxItemRemoved(other.jpg)", "inboxChanged()", "inboxItemRemoved(in.jpg)", "inboxChanged()"}));
    EXPECT_TRUE(manager->inbox().isEmpty());

    manager->addToInbox(1, path, false, nullptr);
    EXPECT_EQ(manager->inbox().first().photoshopMode(), 1);
    log->take();
    manager->clearInbox(true);
    EXPECT_TRUE(manager->inbox().isEmpty());
    EXPECT_EQ(log->take(), (QStringList{"inboxCleared()", "inboxChanged()"}));
}

TEST_F(KsImageManagerTest, Outbox)
{
    const QString path = dir.filePath(QStringLiteral("out.jpg"));
    manager->addToOutbox(path);
    manager->addToOutbox(path);
    manager->addToOutbox(dir.filePath(QStringLiteral("./out.jpg")));
    manager->addToOutbox(dir.filePath(QStringLiteral("OUT.jpg")));
    EXPECT_EQ(names(manager->outbox()), (QStringList{"out.jpg", "OUT.jpg"}));
    EXPECT_EQ(manager->outbox().first(), KsImageProxy::find(path, 0));
    EXPECT_EQ(log->take(), (QStringList{"outboxItemAdded(out.jpg)", "outboxChanged()", "outboxItemAdded(OUT.jpg)", "outboxChanged()"}));

    manager->removeFromOutbox(manager->outbox().first());
    manager->removeFromOutbox(KsImageProxy::forPath(dir.filePath(QStringLiteral("none.jpg")), 0));
    EXPECT_EQ(names(manager->outbox()), QStringList{"OUT.jpg"});
    manager->clearOutbox();
    EXPECT_TRUE(manager->outbox().isEmpty());
    EXPECT_EQ(log->take(), (QStringList{"outboxItemRemoved(out.jpg)", "outboxChanged()", "outboxItemRemoved(none.jpg)",
                                        "outboxChanged()", "outboxCleared()", "outboxChanged()"}));
}

TEST_F(KsImageManagerTest, HistoryKeepsTheNewestHundredAndStoresEveryChange)
{
    QStringList paths;
    for (int i = 0; i <= KsImageManager::historyLimit; ++i)
        paths << touch(QStringLiteral("h%1.nef").arg(i));
    for (const QString& path : paths)
        manager->addToHistory(path);
    QStringList lines = log->take();
    EXPECT_EQ(lines.count("historyItemAdded(h0.nef)"), 1);
    EXPECT_EQ(lines.mid(lines.size() - 4),
              (QStringList{"historyItemAdded(h100.nef)", "historyListChanged()", "historyItemRemoved(h0.nef)", "historyListChanged()"}));
    QList<KsImageProxy> history = manager->historyList();
    ASSERT_EQ(history.size(), KsImageManager::historyLimit);
    EXPECT_EQ(names(history).first(), QStringLiteral("h100.nef"));
    EXPECT_EQ(names(history).last(), QStringLiteral("h1.nef"));

    // Reopening moves to the front, stores the order and tells the strip.
    manager->addToHistory(paths[50]);
    EXPECT_EQ(log->take(), QStringList{"historyListChanged()"});
    EXPECT_EQ(storedHistory().mid(0, 2), (QStringList{"h50.nef", "h100.nef"}));
    EXPECT_EQ(storedHistory().size(), KsImageManager::historyLimit);

    manager->removeFromHistory(KsImageProxy::forPath(paths[100], 0));
    EXPECT_EQ(log->take(), (QStringList{"historyItemRemoved(h100.nef)", "historyListChanged()"}));
    EXPECT_EQ(storedHistory().mid(0, 2), (QStringList{"h50.nef", "h99.nef"}));

    // A later run reads the stored order, without the files deleted since.
    QFile::remove(paths[99]);
    KsImageManager later;
    EXPECT_EQ(names(later.historyList()).mid(0, 3), (QStringList{"h50.nef", "h98.nef", "h97.nef"}));
    EXPECT_EQ(later.historyList().size(), KsImageManager::historyLimit - 2);
    EXPECT_EQ(later.historyList().first(), KsImageProxy::find(paths[50], 0));

    later.clearHistoryList();
    EXPECT_TRUE(later.historyList().isEmpty());
    EXPECT_TRUE(storedHistory().isEmpty());
    EXPECT_EQ(QSettings().value(QStringLiteral("image_mgr/history/size")).toInt(), 0);
    EXPECT_TRUE(KsImageManager().historyList().isEmpty());
}

TEST_F(KsImageManagerTest, DamagedHistoryStoreIsReadWithinTheLimit)
{
    const QString kept = touch(QStringLiteral("kept.nef"));
    {
        QSettings settings;
        settings.setValue(QStringLiteral("image_mgr/history/size"), 1000000000);
        settings.setValue(QStringLiteral("image_mgr/history/1/image"), kept);
        settings.setValue(QStringLiteral("image_mgr/history/2/image"), kept);
        settings.setValue(QStringLiteral("image_mgr/history/3/image"), QString());
    }
    EXPECT_EQ(names(manager->historyList()), QStringList{"kept.nef"});
}

TEST_F(KsImageManagerTest, BackgroundQueue)
{
    const KsImageProxy a = KsImageProxy::forPath(dir.filePath(QStringLiteral("a.nef")), 0);
    const KsImageProxy b = KsImageProxy::forPath(dir.filePath(QStringLiteral("b.nef")), 0);
    const KsBackgroundRequest first(new KsBackgroundThumbRequestBody(a));
    const KsBackgroundRequest second(new KsBackgroundRenderRequestBody(b));
    manager->addBackgroundRequest(first);
    manager->addBackgroundRequest(second);
    manager->addBackgroundRequest(first);
    log->take();

    EXPECT_EQ(manager->takeNextBackgroundRequest(), first);
    EXPECT_TRUE(first->isBusy());
    EXPECT_TRUE(a.isBackgroundBusy());
    EXPECT_EQ(manager->takeNextBackgroundRequest(), second);
    EXPECT_TRUE(manager->takeNextBackgroundRequest().isNull());
    second->setBusy(false);
    EXPECT_FALSE(b.isBackgroundBusy());
    EXPECT_EQ(log->take(), (QStringList{"backgroundItemBusy(a.nef)", "backgroundItemBusy(b.nef)"}));

    manager->removeBackgroundRequestFor(a);
    EXPECT_EQ(manager->backgroundQueue(), QList<KsBackgroundRequest>{second});
    manager->removeBackgroundRequestFor(a);
    manager->clearBackgroundQueue();
    EXPECT_TRUE(manager->backgroundQueue().isEmpty());
    EXPECT_EQ(log->take(), (QStringList{"backgroundQueueItemRemoved(a.nef)", "backgroundQueueChanged()",
                                        "backgroundQueueItemRemoved(null)", "backgroundQueueChanged()",
                                        "backgroundQueueCleared()", "backgroundQueueChanged()"}));
}

TEST_F(KsImageManagerTest, RenderRequestOfAnOpenImage)
{
    KsImageRef image = plainImage();
    image->metadataRecord().output.path = dir.filePath(QStringLiteral("r.nef"));
    const KsBackgroundRequest rq(new KsBackgroundRenderRequestBody(image));
    EXPECT_EQ(rq->proxy().image(), image);
    EXPECT_EQ(rq->proxy().filePath(), image->metadataRecord().output.path);
    EXPECT_FALSE(rq->isBusy());
    const auto* render = static_cast<const KsBackgroundRenderRequestBody*>(rq.get());
    EXPECT_TRUE(render->data.isEmpty());
    EXPECT_EQ(render->outputSettings.quality, KsOutputSettings().quality);
    EXPECT_EQ(QMetaType::type("KsBackgroundRequest"), qMetaTypeId<KsBackgroundRequest>());
}

TEST_F(KsImageManagerTest, OpeningNumbersCopiesAndRecordsHistory)
{
    const QString path = jpeg(QStringLiteral("copy.jpg"));
    const KsImageProxy proxy = KsImageProxy::forPath(path, 0);
    manager->openImage(proxy, nullptr);
    EXPECT_EQ(log->take(), (QStringList{"beginOpen()", "imageOpened(copy.jpg)", "historyItemAdded(copy.jpg)",
                                        "historyListChanged()", "finishOpen()", "imageActivated(image)",
                                        "imageThumbUpdated()"}));
    const KsImageRef first = proxy.image();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->thumbnail(160, KsColorProfile::adobeRGB(), false).isNull());

    // Opening the open proxy again only activates.
    manager->openImage(proxy, nullptr);
    EXPECT_EQ(log->take(), QStringList{"imageActivated(image)"});
    EXPECT_EQ(manager->imageCount(), 1);

    manager->openCopy(proxy, nullptr);
    manager->openCopy(proxy, nullptr);
    ASSERT_EQ(manager->imageCount(), 3);
    QList<int> copies;
    for (int i = 0; i < manager->imageCount(); ++i) {
        EXPECT_EQ(manager->image(i)->metadataRecord().output.path, path);
        copies << manager->image(i)->metadataRecord().output.copyNumber;
    }
    EXPECT_EQ(copies, (QList<int>{0, 1, 2}));
    EXPECT_EQ(KsImageProxy::openProxiesOf(path, 0).size(), 3);
    EXPECT_EQ(names(manager->historyList()), QStringList{"copy.jpg"});

    // loadImage alone numbers after the last open copy and activates nothing.
    const KsImageRef active = manager->activeImage();
    const KsImageRef fourth = manager->loadImage(KsImageProxy::newCopy(path, 0), nullptr, nullptr);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->metadataRecord().output.copyNumber, 3);
    EXPECT_EQ(manager->activeImage(), active);
    EXPECT_TRUE(boxes.boxes.isEmpty());

    // Queued contents changes come back as thumbnail updates.
    log->take();
    emit first->contentsChanged(first);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(log->take(), QStringList{"imageThumbUpdated()"});
}

TEST_F(KsImageManagerTest, OpeningFailuresShowTheirBoxesAndLeaveNoImage)
{
    // Missing file: the box only.
    const KsImageProxy missing = KsImageProxy::forPath(dir.filePath(QStringLiteral("gone <1>.jpg")), 0);
    manager->openImage(missing, nullptr);
    EXPECT_TRUE(log->take().isEmpty());
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes.takeFirst(),
              QStringLiteral("Error: <p>The file '%1' does not exist.</p>").arg(missing.filePath().toHtmlEscaped()));

    // An open that throws: its message, with the path escaped.
    const QString junkPath = dir.filePath(QStringLiteral("junk & <b>.jpg"));
    {
        QFile junk(junkPath);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not an image at all");
    }
    const KsImageProxy broken = KsImageProxy::forPath(junkPath, 0);
    KsMessageLog::clear();
    manager->openImage(broken, nullptr);
    EXPECT_EQ(log->take(), (QStringList{"beginOpen()", "finishOpen()"}));
    ASSERT_EQ(boxes.boxes.size(), 1);
    const QString shown = boxes.boxes.takeFirst();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Error: <p>Open failed for file '%1': ").arg(junkPath.toHtmlEscaped()))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("<b>")));
    EXPECT_FALSE(broken.image());
    // The failure is logged as an error as well as shown.
    EXPECT_TRUE(KsMessageLog::hasErrors());
    EXPECT_TRUE(KsMessageLog::instance()->text().contains(QStringLiteral("Open failed for file '")))
        << KsMessageLog::instance()->text().toStdString();

    // A linear DNG is refused with the reader's reason, shown and logged.
    const QString linear = ksSamplePath(QStringLiteral("raw/Canon/EOS_6D_reduced_linear.dng"));
    if (QFileInfo::exists(linear)) {
        KsMessageLog::clear();
        manager->openImage(KsImageProxy::forPath(linear, 0), nullptr);
        log->take();
        ASSERT_EQ(boxes.boxes.size(), 1);
        const QString reason = QStringLiteral("Linear DNG not currently supported. Only undemosaiced and monochrome DNG supported.");
        EXPECT_TRUE(boxes.boxes.takeFirst().contains(reason));
        EXPECT_TRUE(KsMessageLog::instance()->text().contains(QStringLiteral("EOS_6D_reduced_linear.dng': %1").arg(reason)))
            << KsMessageLog::instance()->text().toStdString();
    }

    // A cancelled open.
    const QString path = jpeg(QStringLiteral("cancel.jpg"));
    const KsImageProxy proxy = KsImageProxy::forPath(path, 0);
    CancellingStatus status;
    manager->openImage(proxy, &status);
    EXPECT_EQ(log->take(), (QStringList{"beginOpen()", "finishOpen()"}));
    EXPECT_EQ(boxes.boxes, QStringList{QStringLiteral("Information: <p>Open cancelled for file '%1'</p>").arg(path)});
    EXPECT_FALSE(proxy.image());
    EXPECT_EQ(manager->imageCount(), 0);
    EXPECT_FALSE(manager->activeImage());
    EXPECT_TRUE(manager->historyList().isEmpty());

    // Empty path and null proxy: nothing at all.
    boxes.boxes.clear();
    manager->openImage(KsImageProxy(), nullptr);
    manager->openImage(KsImageProxy::forPath(QString(), 0), nullptr);
    EXPECT_TRUE(log->take().isEmpty());
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

} // namespace
