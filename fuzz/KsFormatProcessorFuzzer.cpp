// Fuzz entry for the format plug-in's side of a file exchange: the bytes
// are a big-endian stream of bridge frames, each handed to the transaction
// processor as the bridge thread hands it, while a second thread plays
// the host's ReadContinue and takes every chunk. The peer's description
// and pixmaps must be checked before a chunk reaches the host: the host
// here aborts on a chunk outside the described image or with a layout
// that does not fit, and reads every byte the chunk claims, so the
// sanitizers see a chunk larger than the buffer behind it.
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "core/KsEx.h"
#include "io/KsMemoryStream.h"
#include "plugins/format/KsbFormatPlugin.h"
#include "plugins/format/SvPsfTransactionProcessor.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Handle
{
    std::vector<char> bytes;
};

std::map<uint32_t, std::vector<char>> g_descriptor;
KshFormatRecord* g_record = nullptr;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "format processor: %s\n", what);
    std::abort();
}

int16_t advanceState()
{
    const KshFormatRecord& r = *g_record;
    const KshRect32 rc = r.theRect32;
    if (!r.data)
        fail("a chunk without data");
    if (rc.left < 0 || rc.top < 0 || rc.right <= rc.left || rc.bottom <= rc.top || rc.right > r.imageSize32.h
        || rc.bottom > r.imageSize32.v)
        fail("a chunk outside the described image reached the host");
    if (r.loPlane < 0 || r.hiPlane != r.loPlane || r.hiPlane >= r.planes)
        fail("a chunk of a plane the image lacks");
    if (r.depth < 8 || r.colBytes != r.depth / 8 || r.rowBytes != (rc.right - rc.left) * r.colBytes)
        fail("a chunk with a layout that does not fit the description");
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
        fail("a buffer of negative size");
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

KshHandle newHandle(int32_t size)
{
    if (size < 0)
        fail("a handle of negative size");
    auto* h = new Handle;
    h->bytes.resize(size_t(size));
    return reinterpret_cast<KshHandle>(h);
}

void disposeHandle(KshHandle handle)
{
    delete reinterpret_cast<Handle*>(handle);
}

int32_t handleSize(KshHandle handle)
{
    return int32_t(reinterpret_cast<Handle*>(handle)->bytes.size());
}

void setLock(KshHandle handle, uint8_t lock, char** address, uint8_t* oldLock)
{
    if (oldLock)
        *oldLock = 0;
    if (address)
        *address = lock ? reinterpret_cast<Handle*>(handle)->bytes.data() : nullptr;
}

const KshHandleSuite handleSuite = {newHandle, disposeHandle, handleSize, setLock};

int32_t makeDescriptor(KshDescriptor* d)
{
    *d = reinterpret_cast<KshDescriptor>(&g_descriptor);
    return 0;
}

int32_t releaseDescriptor(KshDescriptor)
{
    return 0;
}

int32_t handleToDescriptor(KshDescriptorHandle, KshDescriptor* d)
{
    return makeDescriptor(d);
}

int32_t asHandle(KshDescriptor, KshDescriptorHandle* h)
{
    *h = reinterpret_cast<KshDescriptorHandle>(&g_descriptor);
    return 0;
}

int32_t hasKey(KshDescriptor, uint32_t key, uint8_t* has)
{
    *has = g_descriptor.count(key) ? 1 : 0;
    return 0;
}

int32_t getDataLength(KshDescriptor, uint32_t key, int32_t* length)
{
    *length = int32_t(g_descriptor[key].size());
    return 0;
}

int32_t getData(KshDescriptor, uint32_t key, void* data)
{
    std::memcpy(data, g_descriptor[key].data(), g_descriptor[key].size());
    return 0;
}

int32_t putData(KshDescriptor, uint32_t key, int32_t length, const void* data)
{
    g_descriptor[key].assign(static_cast<const char*>(data), static_cast<const char*>(data) + length);
    return 0;
}

const KshDescriptorSuite descriptorSuite = {makeDescriptor, releaseDescriptor, handleToDescriptor, asHandle,
                                            hasKey,         getDataLength,     getData,            putData};

int32_t acquireSuite(const char* name, int32_t, const void** suite)
{
    if (std::strcmp(name, KSH_BUFFER_SUITE) == 0)
        *suite = &bufferSuite;
    else if (std::strcmp(name, KSH_HANDLE_SUITE) == 0)
        *suite = &handleSuite;
    else if (std::strcmp(name, KSH_DESCRIPTOR_SUITE) == 0)
        *suite = &descriptorSuite;
    else
        return -1;
    return 0;
}

int32_t releaseSuite(const char*, int32_t)
{
    return 0;
}

int16_t getProperty(uint32_t, uint32_t key, int32_t, intptr_t*, KshHandle* complex)
{
    if (key != KSH_PROPERTY_EXIF)
        return -1;
    *complex = newHandle(12);
    return 0;
}

int16_t setProperty(uint32_t, uint32_t, int32_t, intptr_t, KshHandle)
{
    return 0;
}

void progress(int32_t, int32_t) {}

// The host's records for one input.
struct Host
{
    KshBasicSuite basic{acquireSuite, releaseSuite};
    KshPropertyProcs propertyProcs{1, 2, getProperty, setProperty};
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
        record.progressProc = progress;
        record.descriptorParameters = &parameters;
        record.propertyProcs = &propertyProcs;
        record.sSPBasic = &basic;
        record.fileSpec2 = &file;
        g_record = &record;
    }
    ~Host()
    {
        if (record.iCCprofileData)
            disposeHandle(record.iCCprofileData);
        g_record = nullptr;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ksbInitTransactions();
    if (size > (1u << 24))
        return 0;
    g_descriptor.clear();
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
    std::vector<uint8_t> bytes(data, data + size);
    KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    stream.setByteOrder(0);
    for (int frames = 0; frames < 256 && !stream.atEnd(); ++frames) {
        KsbTranPtr handle;
        try {
            handle = ksbReceiveTransaction(stream);
        } catch (const KsEx&) {
            break;
        }
        if (!handle.transaction())
            break;
        processor.takeTransaction(handle);
    }
    // The loop thread's end, as the client thread reports it.
    plugin->onThreadFinished();
    hostThread.join();
    return 0;
}
