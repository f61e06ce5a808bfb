/*
 * Runs preview and metadata requests on files with the readers the program uses, without replaced
 * functions. Both tests collect signals through direct connections, which run in the emitting
 * worker, so the lists are guarded by a mutex. They wait for an idle queue and shut the pool down
 * before they judge what has come in.
 */
#include "BrowserWorkSupport.h"
#include "SampleFolder.h"

#include "browser/KsBrowserMetadataRequest.h"
#include "browser/KsBrowserPreviewRequest.h"
#include "browser/KsBrowserWorkPool.h"
#include "formats/metadata/KsMetadata.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <mutex>

namespace {

// The list is sorted, because QDirIterator gives no fixed order and the position in it becomes the
// request's id. A folder that does not exist adds nothing, and an empty list makes the test skip
// itself.
QStringList sampleImages()
{
    QStringList files;
    const QString root = ksSampleFolder();
    const QSet<QString> skipped = {"tsv", "md", "icc", "icm", "xmp", "txt"};
    for (const char* folder : {"jpeg", "raw", "meta"}) {
        QDirIterator it(root + "/" + folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!skipped.contains(QFileInfo(path).suffix().toLower()))
                files << path;
        }
    }
    files.sort();
    return files;
}

} // namespace

// Every sample, read in place with the real embedded-preview reader and
// path render: each gets an answer, and nothing escapes a worker.
TEST_F(BrowserWorkFixture, EverySampleGetsAPreviewAnswer)
{
    const QStringList files = sampleImages();
    if (files.isEmpty())
        GTEST_SKIP() << "no sample files in " << ksSampleFolderText();
    KsBrowserWorkPool pool;
    KsBrowserWorkQueue queue;
    PreviewRecorder recorder(queue);
    QStringList exceptions;
    std::mutex mutex;
    QObject::connect(
        &pool, &KsBrowserWorkPool::exception, &pool,
        [&](const QString& msg) {
            std::lock_guard<std::mutex> locker(mutex);
            exceptions << msg;
        },
        Qt::DirectConnection);
    queue.attach(&pool);
    pool.start(2, false);
    for (int i = 0; i < files.size(); ++i) {
        auto* request = new KsBrowserPreviewRequest(files[i], i);
        request->setPass(KsBrowserPreviewRequest::Quick, true);
        queue.submit(request, 0, false);
    }
    ASSERT_TRUE(waitUntil([&] { return queue.isIdle(); }, 240000));
    pool.shutdown();
    // A set, as a request may answer twice, with a proxy and then with the final image.
    QSet<int> answered;
    for (const PreviewResult& r : recorder.results()) {
        answered.insert(r.id);
        // A null image passes only when it is marked as a proxy, as a failed render is.
        EXPECT_TRUE(!r.image.isNull() || r.isProxy) << r.path.toStdString();
    }
    for (int i = 0; i < files.size(); ++i)
        EXPECT_TRUE(answered.contains(i)) << files[i].toStdString();
    EXPECT_TRUE(exceptions.isEmpty()) << exceptions.join("\n").toStdString();
}

// The loaded record comes through metadataReady; a file that cannot be
// read gives the record as far as it was loaded.
TEST_F(BrowserWorkFixture, MetadataRequestHandsOverTheRecord)
{
    const QString path = makeJpeg("a.jpg", 64, 48, true);
    KsBrowserWorkPool pool;
    KsBrowserWorkQueue queue;
    QList<QPair<QString, bool>> received;
    std::mutex mutex;
    QObject::connect(
        &queue, &KsBrowserWorkQueue::metadataReady, &queue,
        [&](QString p, QSharedPointer<KsMetadata> record) {
            std::lock_guard<std::mutex> locker(mutex);
            // A null record and a record without settings of its own both come out as false, so
            // the missing file needs an entry but no particular record.
            received.append({QFileInfo(p).fileName(), record && record->hasOwnSettings()});
        },
        Qt::DirectConnection);
    queue.attach(&pool);
    // One worker, so the entries arrive in the order of submission that the comparison expects.
    pool.start(1, false);
    queue.submit(new KsBrowserMetadataRequest(path), 0, false);
    queue.submit(new KsBrowserMetadataRequest(imagePath("missing.jpg")), 0, false);
    ASSERT_TRUE(waitUntil([&] { return queue.isIdle(); }));
    pool.shutdown();
    std::lock_guard<std::mutex> locker(mutex);
    EXPECT_EQ(received, (QList<QPair<QString, bool>>{{"a.jpg", true}, {"missing.jpg", false}}));
}
