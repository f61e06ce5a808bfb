// Pixel blocks and request round trips through a queued connection thread,
// each against a plain blocking socket that moves the same frames.

#include "bridge/protocol/KsbBridgePort.h"
#include "bridge/protocol/KsbPixmap.h"
#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "bridge/protocol/TD_imagepixels.h"
#include "bridge/protocol/TD_qstring.h"
#include "bridge/server/KsBridgeTcpServerThread.h"
#include "io/KsMemoryStream.h"
#include "io/KsTcpSocketDevice.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Compares a KsBridgeTcpServerThread with direct socket calls, once for one-way pixel blocks and
// once for a question and its answer. Each benchmark builds its own loopback connection, with the
// measured side on the accepted device and a helper thread on the plain peer socket. Both sides of
// a comparison use the same transaction, which the plain side sends as bytes serialised
// beforehand. The helper threads stop only when the connection ends, so the measured side must be
// closed before they are joined.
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

// An accepted device and the plain socket at the other end.
struct Link
{
    // Owned here until a benchmark releases it to a server thread or resets it to close the
    // connection.
    std::unique_ptr<KsTcpSocketDevice> accepted;
    int peer = -1;

    // The port is put in the environment before ksbBridgePort() is asked for it. Listening comes
    // before connecting, and the backlog lets connect() return before accept() runs on the same
    // thread.
    Link()
    {
        ksbInitTransactions();
        qputenv("SORVANE_BRIDGE_PORT", QByteArray::number(freePort()));
        KsTcpSocketDevice listener;
        listener.bindPort(ksbBridgePort());
        listener.listen(2);
        peer = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(ksbBridgePort());
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(peer, reinterpret_cast<sockaddr*>(&target), sizeof target);
        accepted.reset(listener.accept(10));
    }
    // Closes the plain end only. The helper thread uses this descriptor, so it must be joined
    // before the Link goes out of scope.
    ~Link()
    {
        if (peer >= 0)
            ::close(peer);
    }
};

// Returns true only after all n bytes have arrived. A close or an error part way gives false, and
// the bytes read so far stay in the buffer.
bool readExactly(int fd, char* buffer, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::recv(fd, buffer + done, n - done, 0);
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

// Repeats send() until all bytes are handed over, since one call may take fewer. A closed peer
// gives false rather than a SIGPIPE.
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

// Writes the transaction to memory to obtain its exact bytes on the wire and their count. The
// returned array is a deep copy, because the stream's memory goes away with it.
QByteArray frameBytes(const KsbTranPtr& tran)
{
    KsMemoryStream out(1024);
    out.setByteOrder(0);
    tran.transaction()->write(out);
    return QByteArray(reinterpret_cast<const char*>(out.data()), int(out.size()));
}

KsbTranPtr pixelBlock()
{
    const ksb::Pixmap pixmap(0, 1, 16, 256, 256, 0, 0);
    TD_imagepixels payload(pixmap);
    return ksbCreateTransaction(KsbTID_PutImagePixels, nullptr, &payload);
}

KsbTranPtr question()
{
    TD_qstring payload(QStringLiteral("round trip"));
    return ksbCreateTransaction(KsbTID_QString, nullptr, &payload);
}

// Reads and drops everything until the socket closes.
std::thread drain(int fd)
{
    // The descriptor is captured by value, so the thread does not depend on the caller's
    // variables.
    return std::thread([fd] {
        std::vector<char> buffer(1 << 16);
        while (::recv(fd, buffer.data(), buffer.size(), 0) > 0) {
        }
    });
}

// Answers every frame of the given size with the same bytes.
std::thread echo(int fd, size_t frameSize)
{
    return std::thread([fd, frameSize] {
        std::vector<char> frame(frameSize);
        // Reading comes first and a whole frame is needed before anything is sent back. A
        // frameSize larger than the real frame would leave both ends waiting for each other.
        while (readExactly(fd, frame.data(), frameSize) && writeAll(fd, frame.data(), frameSize)) {
        }
    });
}

void BM_QueuedPixelBlocks(benchmark::State& state)
{
    Link link;
    const KsbTranPtr block = pixelBlock();
    const int64_t frameSize = frameBytes(block).size();
    // The reader runs before the first block is sent, so the peer's receive buffer is emptied
    // throughout the run.
    std::thread reader = drain(link.peer);
    {
        // The device passes from the Link to the server. The inner block destroys the server
        // before reader.join(), as drain() returns only when its socket closes or fails.
        KsBridgeTcpServerThread server(link.accepted.release(), nullptr, true, true, false);
        server.start();
        for (auto _ : state)
            benchmark::DoNotOptimize(server.send(block));
        state.SetBytesProcessed(int64_t(state.iterations()) * frameSize);
    }
    reader.join();
}
BENCHMARK(BM_QueuedPixelBlocks)->UseRealTime();

void BM_PlainSocketPixelBlocks(benchmark::State& state)
{
    Link link;
    const QByteArray frame = frameBytes(pixelBlock());
    // The descriptor still belongs to the accepted device and is valid only until the reset below.
    const int fd = link.accepted->socket();
    std::thread reader = drain(link.peer);
    for (auto _ : state)
        benchmark::DoNotOptimize(writeAll(fd, frame.constData(), size_t(frame.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * frame.size());
    // Closing the device ends the reader's recv() loop; joining first would wait forever.
    link.accepted.reset();
    reader.join();
}
BENCHMARK(BM_PlainSocketPixelBlocks)->UseRealTime();

void BM_QueuedRoundTrip(benchmark::State& state)
{
    Link link;
    const KsbTranPtr request = question();
    // The echo thread needs the exact frame length, taken here from the same request that is sent
    // later. The answer is therefore a copy of the question.
    std::thread peer = echo(link.peer, size_t(frameBytes(request).size()));
    {
        // As with the pixel blocks, the server has to be gone before the peer thread is joined.
        KsBridgeTcpServerThread server(link.accepted.release(), nullptr, true, true, false);
        server.start();
        for (auto _ : state)
            benchmark::DoNotOptimize(server.sendAndReceive(request, nullptr));
    }
    peer.join();
}
BENCHMARK(BM_QueuedRoundTrip)->UseRealTime();

void BM_PlainSocketRoundTrip(benchmark::State& state)
{
    Link link;
    const QByteArray frame = frameBytes(question());
    const int fd = link.accepted->socket();
    std::thread peer = echo(link.peer, size_t(frame.size()));
    // Allocated once and reused, so the loop times only the socket traffic.
    std::vector<char> answer(size_t(frame.size()));
    for (auto _ : state) {
        writeAll(fd, frame.constData(), size_t(frame.size()));
        benchmark::DoNotOptimize(readExactly(fd, answer.data(), answer.size()));
    }
    link.accepted.reset();
    peer.join();
}
// Most of a round trip is spent waiting for the peer, which shows in wall-clock time but not in
// CPU time.
BENCHMARK(BM_PlainSocketRoundTrip)->UseRealTime();

} // namespace
