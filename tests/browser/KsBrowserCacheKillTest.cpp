#include "BrowserCacheFixture.h"
#include "CacheKillRecords.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>
#include <map>
#include <sys/types.h>

namespace {

// The sequence numbers the helper acknowledged.
QList<long> acknowledged(QProcess& process)
{
    QList<long> seqs;
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        bool ok = false;
        const long seq = line.toLong(&ok);
        if (ok)
            seqs << seq;
    }
    return seqs;
}

int partFiles(const QString& root)
{
    int n = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        n += it.next().endsWith(".part") ? 1 : 0;
    return n;
}

} // namespace

class KsBrowserCacheKillTest : public BrowserCacheFixture, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(KsBrowserCacheKillTest, KilledWritersLeaveOnlyWholeRecords)
{
    const bool storeOnly = QByteArray(GetParam()) == "store";
    for (int i = 0; i < 7; ++i)
        makeImage(QStringLiteral("img%1.jpg").arg(i));
    // What each record holds at the latest, by image and class: the last
    // acknowledged sequence and the one in flight after it.
    std::map<QString, long> confirmed;
    // The subfolder preview of each image: the last acknowledged sequence.
    const bool subfolder = QByteArray(GetParam()) == "subfolder";
    std::map<QString, long> previews;
    long next = 0;
    QRandomGenerator random(96);
    for (int kill = 0; kill < 15; ++kill) {
        QProcess helper;
        helper.start(KS_CACHE_STORE_HELPER, {m_appData, m_images, m_temp.path() + "/settings",
                                             QString::number(next), QString::fromLatin1(GetParam())});
        ASSERT_TRUE(helper.waitForStarted());
        // A slow start (a sanitizer build, a loaded machine) must not use
        // up the time before the kill: the clock starts at the first line.
        helper.waitForReadyRead(10000);
        QThread::msleep(40 + random.bounded(200));
        ::kill(pid_t(helper.processId()), SIGKILL);
        ASSERT_TRUE(helper.waitForFinished());
        const QList<long> seqs = acknowledged(helper);
        const long inFlight = seqs.isEmpty() ? next : seqs.last() + 1;
        for (long seq : seqs) {
            const KsKillRecord r = ksKillRecord(m_images, seq);
            confirmed[r.image + QString::number(r.sizeClass)] = seq;
            if (subfolder)
                previews[r.image] = seq;
        }
        next = inFlight + 1;

        m_cache.open(m_appData);
        ASSERT_TRUE(m_cache.isOpen());
        ASSERT_FALSE(m_cache.isIncompatible());
        if (storeOnly) {
            EXPECT_EQ(m_cache.accountedSize(), KsBrowserCache::computeDiskSize(m_appData + "/browser_cache"));
        }
        const KsKillRecord flying = ksKillRecord(m_images, inFlight);
        const QString flyingKey = flying.image + QString::number(flying.sizeClass);
        for (const auto& entry : confirmed) {
            const KsKillRecord want = ksKillRecord(m_images, entry.second);
            KsCachedPreview got;
            ASSERT_TRUE(m_cache.readPreview(want.image, want.sizeClass, got)) << entry.second;
            if (entry.first == flyingKey) {
                EXPECT_TRUE(got.encodedImage() == want.preview.encodedImage()
                            || got.encodedImage() == flying.preview.encodedImage());
            } else {
                EXPECT_EQ(got.encodedImage(), want.preview.encodedImage()) << entry.second;
            }
        }
        // The record in flight holds its old content, its new one or
        // nothing: what it holds is what the next round expects.
        KsCachedPreview got;
        if (m_cache.readPreview(flying.image, flying.sizeClass, got)) {
            if (got.encodedImage() == flying.preview.encodedImage()) {
                confirmed[flyingKey] = inFlight;
            } else {
                EXPECT_TRUE(confirmed.count(flyingKey));
            }
        }
        // Every acknowledged subfolder preview is whole: its own or, for
        // the image in flight, the next one.
        for (const auto& entry : previews) {
            KsCachedPreview got;
            ASSERT_TRUE(m_cache.loadSubfolderPreview(entry.first, false, got)) << entry.second;
            const long seq = got.fingerprint().toLong();
            EXPECT_TRUE(seq == entry.second || (entry.first == flying.image && seq == inFlight)) << seq;
            EXPECT_FALSE(got.image(KsColorProfileRef(), 0).isNull());
        }
        if (subfolder) {
            KsCachedPreview got;
            if (m_cache.loadSubfolderPreview(flying.image, false, got) && got.fingerprint().toLong() == inFlight)
                previews[flying.image] = inFlight;
        }
        m_cache.close();
    }
    EXPECT_FALSE(confirmed.empty());
    EXPECT_EQ(previews.empty(), !subfolder);
    // Reopened after a kill the root file is repaired, and the recount
    // leaves no temporary file.
    writeRoot(QByteArray());
    m_cache.open(m_appData);
    EXPECT_EQ(partFiles(m_appData + "/browser_cache"), 0);
    m_cache.close();
}

INSTANTIATE_TEST_SUITE_P(Modes, KsBrowserCacheKillTest, ::testing::Values("store", "stale", "subfolder"));
