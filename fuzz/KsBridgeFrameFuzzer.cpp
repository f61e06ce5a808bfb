// Fuzz entry for bridge frames, which arrive from another process: the
// bytes are a big-endian stream of frames of any id. Every frame must be
// read or refused with KsEx, and every frame read must write back and read
// again to the same transaction.
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "core/KsEx.h"
#include "io/KsMemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

QByteArray frameOf(const KsbTransaction& transaction)
{
    KsMemoryStream out;
    out.setByteOrder(0);
    transaction.write(out);
    return QByteArray(reinterpret_cast<const char*>(out.data()), int(out.size()));
}

[[noreturn]] void fail(const char* what, const KsbTransaction& transaction)
{
    std::fprintf(stderr, "bridge frame %s: %s\n", what, qPrintable(transaction.describe()));
    std::abort();
}

// A transaction that was read must survive writing and reading again.
void checkRoundTrip(const KsbTransaction& transaction)
{
    const QByteArray frame = frameOf(transaction);
    std::vector<uint8_t> bytes(frame.begin(), frame.end());
    KsMemoryStream in(bytes.data(), uint32_t(bytes.size()));
    in.setByteOrder(0);
    KsbTranPtr again;
    try {
        again = ksbReceiveTransaction(in);
    } catch (const KsEx& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        fail("refused after writing", transaction);
    }
    if (!again.transaction() || !in.atEnd())
        fail("not read back whole", transaction);
    if (again.transaction()->describe() != transaction.describe() || frameOf(*again.transaction()) != frame)
        fail("changed by a round trip", transaction);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ksbInitTransactions();
    if (size > (1u << 24))
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    stream.setByteOrder(0);
    for (int frames = 0; frames < 256 && !stream.atEnd(); ++frames) {
        KsbTranPtr handle;
        try {
            handle = ksbReceiveTransaction(stream);
        } catch (const KsEx&) {
            return 0;
        }
        if (!handle.transaction())
            return 0;
        checkRoundTrip(*handle.transaction());
    }
    return 0;
}
