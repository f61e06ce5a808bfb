/*
 * Plays the plug-in host for the fuzz entries: it supplies the handle and descriptor suites, the
 * property and progress callbacks, and the loop that feeds bridge frames to a transaction
 * processor. Handles are heap objects behind an opaque pointer, while descriptors all stand for
 * one shared map that outlives a single input. An entry therefore sets the host name and clears
 * the descriptor before it feeds frames. A broken host rule ends in fuzzHostFail, which aborts the
 * process.
 */
#include "PluginHostFuzzing.h"

#include "bridge/protocol/KsbTransactionRegistry.h"
#include "core/KsEx.h"
#include "io/KsMemoryStream.h"
#include "plugins/common/KsbTransactionProcessorBase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

const char* g_hostName = "plugin host";
std::map<uint32_t, std::vector<char>> g_descriptor;

KshHandle newHandle(int32_t size)
{
    if (size < 0)
        fuzzHostFail("a handle of negative size");
    // The opaque handle is really a FuzzHandle pointer, so it must be released through
    // fuzzDisposeHandle. The resize fills it with zeros.
    auto* h = new FuzzHandle;
    h->bytes.resize(size_t(size));
    return reinterpret_cast<KshHandle>(h);
}

int32_t handleSize(KshHandle handle)
{
    return int32_t(reinterpret_cast<FuzzHandle*>(handle)->bytes.size());
}

void setLock(KshHandle handle, uint8_t lock, char** address, uint8_t* oldLock)
{
    if (oldLock)
        *oldLock = 0;
    // Unlocking hands back a null address. No lock state is kept, which is why the old state is
    // always reported as 0.
    if (address)
        *address = lock ? reinterpret_cast<FuzzHandle*>(handle)->bytes.data() : nullptr;
}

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
    // No length is passed in, so the caller's buffer must hold as many bytes as getDataLength
    // reported for the key.
    std::memcpy(data, g_descriptor[key].data(), g_descriptor[key].size());
    return 0;
}

int32_t putData(KshDescriptor, uint32_t key, int32_t length, const void* data)
{
    g_descriptor[key].assign(static_cast<const char*>(data), static_cast<const char*>(data) + length);
    return 0;
}

} // namespace

const KshHandleSuite fuzzHandleSuite = {newHandle, fuzzDisposeHandle, handleSize, setLock};
const KshDescriptorSuite fuzzDescriptorSuite = {makeDescriptor, releaseDescriptor, handleToDescriptor, asHandle,
                                                hasKey,         getDataLength,     getData,            putData};

void fuzzSetHostName(const char* name)
{
    // Keeps the pointer, not a copy, so the string must outlive its use; a literal does.
    g_hostName = name;
}

void fuzzHostFail(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", g_hostName, what);
    std::abort();
}

void fuzzClearDescriptor()
{
    g_descriptor.clear();
}

void fuzzDisposeHandle(KshHandle handle)
{
    delete reinterpret_cast<FuzzHandle*>(handle);
}

int32_t fuzzReleaseSuite(const char*, int32_t)
{
    return 0;
}

void fuzzProgress(int32_t, int32_t) {}

int16_t fuzzGetProperty(uint32_t, uint32_t key, int32_t, intptr_t*, KshHandle* complex)
{
    // Only the EXIF property exists here. The caller receives a new handle of 12 zero bytes and
    // has to dispose of it.
    if (key != KSH_PROPERTY_EXIF)
        return -1;
    *complex = newHandle(12);
    return 0;
}

int16_t fuzzSetProperty(uint32_t, uint32_t, int32_t, intptr_t, KshHandle)
{
    return 0;
}

// Handles at most 256 frames per input, and stops early at the end of the stream, at a frame that
// throws KsEx or at one that yields no transaction.
void fuzzFeedFrames(const uint8_t* data, size_t size, KsbTransactionProcessorBase& processor)
{
    std::vector<uint8_t> bytes(data, data + size);
    KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    stream.setByteOrder(0);
    for (int frames = 0; frames < 256 && !stream.atEnd(); ++frames) {
        KsbTranPtr handle;
        try {
            handle = ksbReceiveTransaction(stream);
        } catch (const KsEx&) {
            return;
        }
        if (!handle.transaction())
            return;
        // Outside the try block, so an exception from the processor is not swallowed here.
        processor.takeTransaction(handle);
    }
}
