// Fuzz entry for the format plug-in's side of a file exchange: the bytes
// are a big-endian stream of bridge frames, each handed to the transaction
// processor as the bridge thread hands it, while a second thread plays
// the host's ReadContinue and takes every chunk. The peer's description
// and pixmaps must be checked before a chunk reaches the host: the host
// here aborts on a chunk outside the described image or with a layout
// that does not fit, and reads every byte the chunk claims, so the
// sanitizers see a chunk larger than the buffer behind it.
#include "PluginHostFuzzing.h"

#include "bridge/protocol/KsbTransactionRegistry.h"
#include "plugins/format/KsbFormatPlugin.h"
#include "plugins/format/SvPsfTransactionProcessor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

KshFormatRecord* g_record = nullptr;

int16_t advanceState()
{
    const KshFormatRecord& r = *g_record;
    const KshRect32 rc = r.theRect32;
    if (!r.data)
        fuzzHostFail("a chunk without data");
    if (rc.left < 0 || rc.top < 0 || rc.right <= rc.left || rc.bottom <= rc.top || rc.right > r.imageSize32.h
        || rc.bottom > r.imageSize32.v)
        fuzzHostFail("a chunk outside the described image reached the host");
    if (r.loPlane < 0 || r.hiPlane != r.loPlane || r.hiPlane >= r.planes)
        fuzzHostFail("a chunk of a plane the image lacks");
    if (r.depth < 8 || r.colBytes != r.depth / 8 || r.rowBytes != (rc.right - rc.left) * r.colBytes)
        fuzzHostFail("a chunk with a layout that does not fit the description");
    volatile uint8_t sum = 0;
    const auto* bytes = static_cast<const uint8_t*>(r.data);
    const size_t count = size_t(r.rowBytes) * size_t(rc.bottom - rc.top);
    for (size_t i = 0; i < count; ++i)
        sum = uint8_t(sum + bytes[i]);
    return 0;
}

void* allocateBuffer(int32_t size)
{
    if (size < 0)
        fuzzHostFail("a buffer of negative size");
    return std::malloc(size_t(size) + (size == 0 ? 1 : 0));
}

void disposeBuffer(void** buffer)
{
    std::free(*buffer);
    *buffer = nullptr;
}

int32_t bufferSize(void*)
{
    return 0;
}

const KshBufferSuite bufferSuite = {allocateBuffer, disposeBuffer, bufferSize};

int32_t acquireSuite(const char* name, int32_t, const void** suite)
{
    if (std::strcmp(name, KSH_BUFFER_SUITE) == 0)
        *suite = &bufferSuite;
    else if (std::strcmp(name, KSH_HANDLE_SUITE) == 0)
        *suite = &fuzzHandleSuite;
    else if (std::strcmp(name, KSH_DESCRIPTOR_SUITE) == 0)
        *suite = &fuzzDescriptorSuite;
    else
        return -1;
    return 0;
}

// The host's records for one input.
struct Host
{
    KshBasicSuite basic{acquireSuite, fuzzReleaseSuite};
    KshPropertyProcs propertyProcs{1, 2, fuzzGetProperty, fuzzSetProperty};
    KshDescriptorParameters parameters{1, kshPlayDontDisplay, 0, nullptr};
    KshFileSpec file{"/photos/IMG.CR2", nullptr};
    std::vector<uint16_t> widePath;
    KshFormatRecord record{};

    Host()
    {
        for (const char* c = file.path; *c; ++c)
            widePath.push_back(uint16_t(*c));
        widePath.push_back(0);
        file.widePath = widePath.data();
        record.advanceState = advanceState;
        record.progressProc = fuzzProgress;
        record.descriptorParameters = &parameters;
        record.propertyProcs = &propertyProcs;
        record.sSPBasic = &basic;
        record.fileSpec2 = &file;
        g_record = &record;
    }
    ~Host()
    {
        if (record.iCCprofileData)
            fuzzDisposeHandle(record.iCCprofileData);
        g_record = nullptr;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ksbInitTransactions();
    if (size > (1u << 24))
        return 0;
    fuzzSetHostName("format processor");
    fuzzClearDescriptor();
    auto host = std::make_unique<Host>();
    intptr_t slot = 0;
    int16_t result = 0;
    auto plugin = std::make_unique<KsbFormatPlugin>(kshFormatReadStart, &host->record, &slot, &result);
    plugin->setCall(kshFormatReadStart, &host->record, &slot, &result);
    // What ReadStart does before the exchange begins.
    plugin->readActionSettings();
    plugin->setupImage(true);
    SvPsfTransactionProcessor processor(plugin.get());
    std::thread hostThread([&plugin] { plugin->deliverChunks(); });
    fuzzFeedFrames(data, size, processor);
    // The loop thread's end, as the client thread reports it.
    plugin->onThreadFinished();
    hostThread.join();
    return 0;
}
