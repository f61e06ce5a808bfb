/*
 * Tests downloading from the byte buffer up to the background thread, against an HTTP server run
 * by the test itself. The buffer is checked on its own first. Blocking downloads follow, through
 * ksDownload or, where a limit has to be set, through a KsCurl that is initialised first; they
 * return the document or throw a KsEx. The thread tests expect the same outcomes as a single
 * completed signal that carries a result and an error text.
 */
#include "HttpTestServer.h"

#include "core/KsCurl.h"
#include "core/KsDownload.h"
#include "core/KsDownloadBuffer.h"
#include "core/KsDownloadThread.h"
#include "core/KsEx.h"
#include "core/KsStatus.h"
#include "core/KsStatusWatcher.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Counts the calls a download makes on its status.
class RecordingStatus : public KsStatus
{
public:
    // Runs the base version as well, which none of the other overrides does.
    void begin(int min, int max, bool can_cancel) override
    {
        KsStatus::begin(min, max, can_cancel);
        ++begins;
        cancellable = can_cancel;
    }
    void setRange(int, int) override {}
    void showMessage(const QString& msg) override { messages << msg; }
    void showProgress(int val, const QString&) override { percents.push_back(val); }
    void end() override { ++ends; }

    int begins = 0;
    int ends = 0;
    bool cancellable = false;
    QStringList messages;
    std::vector<int> percents;
};

QString failureOf(const std::function<void()>& download)
{
    try {
        download();
    } catch (const KsEx& e) {
        return e.message();
    }
    // Matches none of the texts the tests look for, so a download that wrongly succeeds fails its
    // test.
    return QStringLiteral("(no failure)");
}

} // namespace

TEST(KsDownloadBuffer, GrowsThroughPowersOfTwoAndKeepsTheBytes)
{
    KsDownloadBuffer buffer(KsCurl::DefaultMaxDocumentSize);
    const std::string body = HttpTestServer::bigBody(20000);
    std::vector<uint64_t> capacities;
    // Notes the capacity whenever it changes over 20 appends of 1000 bytes: 1000 fits 1024, 2000
    // needs 2048, 3000 needs 4096, 5000 needs 8192, 9000 needs 16384 and 17000 needs 32768.
    for (size_t i = 0; i < body.size(); i += 1000) {
        ASSERT_TRUE(buffer.append(body.data() + i, 1000));
        if (capacities.empty() || capacities.back() != buffer.capacity())
            capacities.push_back(buffer.capacity());
    }
    EXPECT_EQ((std::vector<uint64_t>{1024, 2048, 4096, 8192, 16384, 32768}), capacities);
    EXPECT_EQ(20000u, buffer.size());
    EXPECT_EQ(body, std::string(buffer.data(), buffer.size()));

    // A shrink to at least half keeps the block; below half it moves to a
    // smaller one with the first bytes kept.
    ASSERT_TRUE(buffer.resize(16384));
    EXPECT_EQ(32768u, buffer.capacity());
    ASSERT_TRUE(buffer.resize(100));
    // 100 is far below half of 32768, so the bytes move to the smallest power of two that holds
    // them.
    EXPECT_EQ(128u, buffer.capacity());
    EXPECT_EQ(body.substr(0, 100), std::string(buffer.data(), buffer.size()));
    EXPECT_EQ(16u, KsDownloadBuffer::capacityFor(0));
    // Cut to 32 bits, 2^32 + 1 would be 1 and give the smallest capacity; the right answer is the
    // next power of two, 2^33.
    EXPECT_EQ(uint64_t(1) << 33, KsDownloadBuffer::capacityFor((uint64_t(1) << 32) + 1)) << "sizes are 64-bit";
}

TEST(KsDownloadBuffer, RefusesToGrowBeyondItsMaximum)
{
    KsDownloadBuffer buffer(1000);
    const std::string bytes(600, 'x');
    EXPECT_TRUE(buffer.append(bytes.data(), 600));
    EXPECT_FALSE(buffer.overflowed());
    // 600 + 600 = 1200 exceeds the maximum of 1000. The append is refused whole: the size stays
    // 600 and no part of the new bytes is taken.
    EXPECT_FALSE(buffer.append(bytes.data(), 600));
    EXPECT_TRUE(buffer.overflowed());
    EXPECT_EQ(600u, buffer.size());
    // In 64 bits, 600 + UINT64_MAX wraps round to 599, which would pass a plain comparison with
    // 1000. The refusal also has to come before any copying, since only 600 bytes are there to
    // read.
    EXPECT_FALSE(buffer.append(bytes.data(), UINT64_MAX)) << "no wrap-around of the sum";
}

TEST(KsDownload, PageWithUserAgentProgressAndOneEnd)
{
    HttpTestServer server;
    RecordingStatus status;
    const QString url = q(server.url("/page"));
    EXPECT_EQ(QStringLiteral("<p>News of the day</p>"), ksDownload(url, &status));
    EXPECT_EQ("ardenfield-agent/1.0", server.lastUserAgent());
    EXPECT_EQ(1, status.begins);
    EXPECT_EQ(1, status.ends);
    EXPECT_TRUE(status.cancellable);
    EXPECT_EQ(QStringList{"Downloading " + url + "..."}, status.messages);
    ASSERT_FALSE(status.percents.empty());
    EXPECT_EQ(100, status.percents.back());

    // The status may be null, and an empty document is a result, not a failure.
    EXPECT_EQ(QString(), ksDownload(q(server.url("/empty")), nullptr)) << "0 bytes are a document";
    EXPECT_EQ(20000, ksDownload(q(server.url("/chunked")), nullptr).size());
}

TEST(KsDownload, FollowsRedirectsToTheSameScheme)
{
    HttpTestServer server;
    EXPECT_EQ(QStringLiteral("<p>News of the day</p>"), ksDownload(q(server.url("/redirect")), nullptr));
    EXPECT_EQ(QStringLiteral("<p>News of the day</p>"), ksDownload(q(server.url("/redirect-absolute")), nullptr));
}

TEST(KsDownload, FailuresNameTheUrlAndEndTheStatusOnce)
{
    HttpTestServer server;
    // Paths whose reply must never be taken as the document.
    const char* paths[] = {"/missing", "/loop", "/to-https", "/to-file", "/no-location"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        // A new status for each path, so that the counts below belong to one download.
        RecordingStatus status;
        const QString url = q(server.url(path));
        const QString message = failureOf([&] { ksDownload(url, &status); });
        EXPECT_TRUE(message.startsWith("Download failed for " + url + ": ")) << message.toStdString();
        EXPECT_EQ(1, status.begins);
        // The exception must not skip the end of the status, nor may it be ended again on the way
        // out.
        EXPECT_EQ(1, status.ends);
    }
    EXPECT_TRUE(failureOf([&] { ksDownload(q(server.url("/missing")), nullptr); }).contains("404"));
    EXPECT_TRUE(failureOf([] { ksDownload("ftp://127.0.0.1:1/x", nullptr); }).startsWith("Download failed for ftp://"));
}

TEST(KsDownload, RefusedConnectionFails)
{
    int port = 0;
    {
        // Lives just long enough to yield a port number. Once it is destroyed nothing should
        // listen there, and the connection is refused.
        HttpTestServer closed;
        port = closed.port();
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/page").arg(port);
    EXPECT_TRUE(failureOf([&] { ksDownload(url, nullptr); }).startsWith("Download failed for " + url + ": "));
}

TEST(KsDownload, StalledServerEndsWithATimeOut)
{
    HttpTestServer server;
    for (const char* path : {"/silent", "/stall"}) {
        SCOPED_TRACE(path);
        KsCurl curl;
        curl.init();
        // A short limit, set after init, keeps the wait for a stalled reply short.
        curl.setLowSpeedTimeout(1);
        const QString url = q(server.url(path));
        const QString message = failureOf([&] { curl.download(url, nullptr); });
        EXPECT_TRUE(message.startsWith("Download failed for " + url + ": ")) << message.toStdString();
        // libcurl has different wordings for a transfer that is too slow and for one that timed
        // out; either shows that the stall was noticed.
        EXPECT_TRUE(message.contains("slow") || message.contains("timed out")) << message.toStdString();
    }
}

TEST(KsDownload, DocumentsBeyondTheMaximumSizeFail)
{
    HttpTestServer server;
    for (const char* path : {"/big", "/chunked"}) {
        SCOPED_TRACE(path);
        KsCurl curl;
        curl.init();
        // The document at /chunked has 20000 characters, as the page test shows, so it passes this
        // limit during the transfer.
        curl.setMaxDocumentSize(1000);
        const QString message = failureOf([&] { curl.download(q(server.url(path)), nullptr); });
        EXPECT_TRUE(message.endsWith(": the document is larger than 1000 bytes")) << message.toStdString();
    }
}

TEST(KsDownload, DownloadWithoutInitFails)
{
    KsCurl curl;
    // Unlike the other failures, this message names no URL.
    EXPECT_EQ(QStringLiteral("Failed to initialize network access"),
              failureOf([&] { curl.download("http://127.0.0.1:1/", nullptr); }));
}

namespace {

// The signals of one run of a download thread.
struct ThreadResult
{
    // Guards the fields below, which the signal handlers write and the test reads from its own
    // thread.
    std::mutex mutex;
    std::vector<int> percents;
    int completions = 0;
    QString result;
    QString error;
};

// Connects both signals to out, which is held by reference and so must outlive the run. The
// connections have no receiver object, so Qt calls the lambdas directly in the thread that emits;
// the tests need no event loop to get the results.
void record(KsDownloadThread& thread, ThreadResult& out)
{
    QObject::connect(&thread, &KsDownloadThread::progress, [&out](int percent) {
        std::lock_guard<std::mutex> lock(out.mutex);
        out.percents.push_back(percent);
    });
    QObject::connect(&thread, &KsDownloadThread::completed, [&out](const QString& result, const QString& error) {
        std::lock_guard<std::mutex> lock(out.mutex);
        ++out.completions;
        out.result = result;
        out.error = error;
    });
}

} // namespace

TEST(KsDownloadThread, CompletesWithThePageOrTheFailure)
{
    HttpTestServer server;
    // A null errorStart means that the download succeeds and the error text must be empty.
    struct Case { const char* path; QString result; const char* errorStart; };
    const Case cases[] = {
        {"/page", "<p>News of the day</p>", nullptr},
        {"/empty", "", nullptr},
        {"/missing", "", "Download failed for "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KsDownloadThread thread;
        ThreadResult out;
        record(thread, out);
        thread.start(q(server.url(c.path)));
        // The handlers run directly, so completed has been recorded by the time the thread has
        // ended. The time limit turns a hang into a failure.
        ASSERT_TRUE(thread.wait(30000));
        std::lock_guard<std::mutex> lock(out.mutex);
        EXPECT_EQ(1, out.completions);
        EXPECT_EQ(c.result, out.result);
        if (c.errorStart)
            EXPECT_TRUE(out.error.startsWith(c.errorStart + q(server.url(c.path)))) << out.error.toStdString();
        else
            EXPECT_EQ(QString(), out.error);
    }
}

TEST(KsDownloadThread, CancelDuringTransferReportsCancellation)
{
    HttpTestServer server;
    KsDownloadThread thread;
    ThreadResult out;
    record(thread, out);
    const QString url = q(server.url("/drip"));
    thread.start(url);
    // Cancel once bytes are flowing and progress has been reported.
    for (int i = 0; i < 2000 && (server.dripped() < 3 || out.percents.empty()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard<std::mutex> lock(out.mutex);
        if (!out.percents.empty() && server.dripped() >= 3)
            break;
    }
    // Called from the test's thread while the transfer runs in the other one. The run still ends
    // with one completed signal, with no result and an error that speaks of cancelling instead of
    // failing.
    thread.watcher()->cancel();
    ASSERT_TRUE(thread.wait(30000));
    std::lock_guard<std::mutex> lock(out.mutex);
    EXPECT_EQ(1, out.completions);
    EXPECT_EQ(QString(), out.result);
    EXPECT_EQ("Download cancelled for " + url, out.error);
    ASSERT_FALSE(out.percents.empty());
    // A last value below 100 shows that the transfer was cut short and did not simply finish.
    EXPECT_LT(out.percents.back(), 100);
}

TEST(KsDownloadThread, DestroyingARunningThreadCancelsIt)
{
    HttpTestServer server;
    auto thread = std::make_unique<KsDownloadThread>();
    ThreadResult out;
    record(*thread, out);
    thread->start(q(server.url("/drip")));
    // The destructor has to cancel the run and wait for its end. The one completed signal has
    // therefore arrived when reset returns, and out can be read without the lock.
    thread.reset();
    EXPECT_EQ(1, out.completions);
    EXPECT_EQ(QString(), out.result);
}
