// The filter session's send-back of a 24-megapixel 16-bit image over
// loopback to a plug-in that reads every frame, against a plain loopback
// socket that moves the same bytes in the same blocks.

#include "bridge/jobs/KsBridgeInstaller.h"
#include "bridge/jobs/KsPSFilterJob.h"
#include "bridge/protocol/KsbBridgePort.h"
#include "bridge/protocol/KsbPixmap.h"
#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/KsbTran.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "bridge/protocol/TD_byteblock.h"
#include "bridge/protocol/TD_clienttype.h"
#include "bridge/protocol/TD_imageinfo.h"
#include "bridge/server/HostLinkServer.h"
#include "core/KsWriteLocker.h"
#include "image/document/KsImage.h"
#include "io/KsSocketStream.h"
#include "io/KsTcpSocketDevice.h"
#include "numerics/KsXmpToolkit.h"
#include "pixel/KsChunkyData.h"
#include "raster/KsRaster.h"
#include "raster/KsTileCache.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A grey source that computes its tiles on demand.
class FlatSource : public KsRaster
{
    Q_OBJECT

public:
    FlatSource(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
    {
        setUncached(1);
        init(lock);
        setDimensions(kWidth, kHeight, lock);
    }
    void calcRectContentsImpl(int32_t, const KsRect&, KsRefPtr<KsChunkyData>& destination, KsCalcStatus&,
                              KsReadLocker&) override
    {
        // Each request costs one constant fill, so computing the source adds little to the time
        // measured for sending.
        destination->fill(KsPixel{100.0f, 150.0f, 200.0f, 256.0f});
    }
};

// Binding with port 0 lets the kernel pick an unused port, which getsockname() then reports. The
// result is 0 when either call fails.
uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Both benchmarks call this, but only the first call has any effect, because a process can hold
// just one QApplication.
void setUpProgram()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Qt reads the platform name while QApplication is constructed, so it has to be set before
    // that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and uses argv later, so both must outlive this
    // function.
    static int argc = 1;
    static char name[] = "bench_bridge";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    initXmpToolkit();
    KsTileCache::configure(int64_t(256) << 20, 524288);
    ksInstallBridge();
    qputenv("SORVANE_BRIDGE_PORT", QByteArray::number(freePort()));
}

// The filter plug-in's side: the description of the document, no
// profile, and every frame read whole until the run ends.
class ReadingPlugin
{
public:
    // The client type is written before the thread starts, so this write never overlaps one made
    // by run(). A failed connection throws, and the caller then tries again with a new object.
    ReadingPlugin()
    {
        m_device.connectTo(htonl(INADDR_LOOPBACK), ksbBridgePort(), 10, 0);
        m_stream = std::make_unique<KsSocketStream>(&m_device);
        TD_clienttype type;
        type.setClientType(1);
        write(ksbCreateTransaction(KsbTID_clientType, nullptr, &type));
        m_thread = std::thread([this] { run(); });
    }
    // Joining blocks until run() leaves its loop, so the stream must have ended or brought a
    // closing transaction by then.
    ~ReadingPlugin() { m_thread.join(); }

    std::atomic<int64_t> blocks{0};

private:
    void write(const KsbTranPtr& tran)
    {
        tran.transaction()->write(*m_stream);
        m_stream->flush(false);
    }
    // Handles one transaction at a time on the plug-in's own thread. Transactions with other ids
    // are read and dropped without an answer.
    void run()
    {
        ksb::PsImageInfo info;
        info.setLevelCount(1);
        info.allocateLevels();
        info.setBitsPerChannel(16);
        info.setShowGui(false);
        info.setPixelDepth(0, 16);
        // The one level must cover the same 6000 x 4000 pixels as FlatSource, or the job would be
        // told of a document of another size.
        info.setLevelBounds(0, {0, 0, kWidth, kHeight});
        try {
            for (;;) {
                KsbTranPtr request = ksbReceiveTransaction(*m_stream);
                // An empty transaction counts as id 0 and ends the loop below.
                const int tid = request.transaction() ? request.transaction()->tid() : 0;
                if (tid == KsbTID_GetPsImageInfo) {
                    const TD_imageinfo payload(info);
                    write(ksbCreateTransaction(KsbTID_PsImageInfo, nullptr, &payload));
                } else if (tid == KsbTID_GetIccProfile) {
                    write(ksbCreateTransaction(KsbTID_IccProfile));
                } else if (tid == KsbTID_PutImagePixels) {
                    // The frame has already been read by ksbReceiveTransaction(), so counting it
                    // is all that is left, and no answer is sent.
                    ++blocks;
                } else if (tid == 0 || tid == KsbTID_DoneWithImage || tid == KsbTID_CancelImage) {
                    break;
                }
            }
        } catch (...) {
        }
    }

    // The stream holds a pointer to the device, so the device is declared first and destroyed
    // after it.
    KsTcpSocketDevice m_device;
    std::unique_ptr<KsSocketStream> m_stream;
    std::thread m_thread;
};

void BM_FilterSendBack16(benchmark::State& state)
{
    setUpProgram();
    auto host = std::make_unique<HostLinkServer>();
    PhotoshopFilterServer* made = nullptr;
    QObject::connect(host.get(), qOverload<PhotoshopFilterServer*>(&HostLinkServer::createdNewServer),
                     [&](PhotoshopFilterServer* server) { made = server; });
    host->startServer();
    std::unique_ptr<ReadingPlugin> plugin;
    // The server may not be listening yet. With 200 attempts and 10 ms between them, the plug-in
    // gets about two seconds to connect; a constructor that throws leaves the pointer null, so the
    // loop goes on.
    for (int attempt = 0; attempt < 200 && !plugin; ++attempt) {
        try {
            plugin = std::make_unique<ReadingPlugin>();
        } catch (...) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Events are processed in slices of up to 5 ms until the lambda above has stored the server
    // that the job needs.
    while (!made)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    {
        // This block ends the job and releases the image before plugin.reset() waits for the
        // plug-in's thread.
        KsRefPtr<KsImage> image(new KsImage);
        KsRefPtr<FlatSource> source;
        {
            // The write lock covers only the set-up and is released before the job starts reading
            // the image.
            KsWriteLocker locker(image->lock());
            source = new FlatSource(image.get(), locker);
            image->setBaseRaster(source.get(), locker);
        }
        KsPSFilterJob job(made);
        job.setImage(image.get());
        for (auto _ : state)
            job.sendToPhotoshopFilter(nullptr);
        // Three channels of two bytes give 6000 * 4000 * 6 = 144,000,000 bytes per iteration. The
        // leading cast keeps the whole product in 64 bits.
        state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3 * 2);
    }
    plugin.reset();
    host->shutdownServer();
}
// Wall-clock time is used because part of the work happens on other threads, which the benchmark
// thread's CPU time would miss.
BENCHMARK(BM_FilterSendBack16)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// send() may take only part of the data, so the loop carries on from where it stopped.
// MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that ends the process.
bool writeAll(int fd, const char* bytes, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t sent = ::send(fd, bytes + done, n - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += size_t(sent);
    }
    return true;
}

// The same bytes in the same blocks over a plain socket pair on
// loopback: three planes of 256 x 256 16-bit samples per block, each read
// into a buffer of its own on the other side.
void BM_PlainSocketSendBack16(benchmark::State& state)
{
    setUpProgram();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(freePort());
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    const int writer = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The kernel completes the connection through the listen backlog, so one thread can connect
    // first and accept afterwards.
    const int reader = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    // Without a reader the socket buffers would fill and send() would block for good.
    std::thread drain([reader] {
        std::vector<char> buffer(256 * 256 * 2);
        size_t filled = 0;
        for (;;) {
            const ssize_t got = ::recv(reader, buffer.data() + filled, buffer.size() - filled, 0);
            if (got <= 0)
                break;
            // Each recv() asks for no more than the rest of the buffer, so filled never passes its
            // end and wraps to 0 when the buffer is full. With 131,000 of 131,072 bytes filled,
            // the next call asks for 72.
            filled = (filled + size_t(got)) % buffer.size();
        }
    });
    std::vector<char> plane(256 * 256 * 2, '\x40');
    for (auto _ : state) {
        for (int top = 0; top < kHeight; top += 256) {
            for (int left = 0; left < kWidth; left += 256) {
                // Blocks at the right and bottom edges are smaller. The last column starts at 5888
                // and is 112 wide, the last row starts at 3840 and is 160 high, so the corner
                // plane has 112 * 160 * 2 = 35,840 bytes.
                const size_t bytes = size_t(std::min(256, kWidth - left)) * size_t(std::min(256, kHeight - top)) * 2;
                for (int c = 0; c < 3; ++c)
                    writeAll(writer, plane.data(), bytes);
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3 * 2);
    ::shutdown(writer, SHUT_WR);
    // Shutting down the writing side makes recv() return 0 once the remaining bytes are read,
    // which lets this join finish.
    drain.join();
    ::close(writer);
    ::close(reader);
}
BENCHMARK(BM_PlainSocketSendBack16)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

#include "KsSendBackBench.moc"
