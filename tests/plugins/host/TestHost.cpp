/*
 * Plays the host for plug-in tests. Plain functions fill the suite tables and records and pass
 * most calls on to the current TestHost, which answers from a TestHostDocument. Blocks and
 * descriptors are registered when handed out, so an unknown one becomes a test failure through
 * fault(). The newest host is the current one, and callbacks reach it from whichever thread they
 * run on. m_mutex guards the bookkeeping and must be free when fault() is called; where both locks
 * are needed, m_cancelMutex comes before it.
 */
#include "plugins/host/TestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// Each block has this many known bytes on both sides. A block of 10 bytes takes 42, and the
// plug-in's part starts at offset 16.
constexpr size_t GuardBytes = 16;
constexpr uint8_t GuardByte = 0xA5;

std::mutex currentMutex;
TestHost* currentHost = nullptr;

TestHost& host()
{
    // The lock inside current() is released on return, so the host must outlive the calls made
    // through this pointer.
    TestHost* h = TestHost::current();
    if (!h) {
        ADD_FAILURE() << "a host suite was called without a test host";
        std::abort();
    }
    return *h;
}

TestHost::Port* portOf(KshChannelPort port)
{
    // Port handles are the addresses of Port members of the host, so they end with it and need no
    // release.
    return reinterpret_cast<TestHost::Port*>(port);
}

// The basic suite.
int32_t acquireSuite(const char* name, int32_t version, const void** suite)
{
    return host().acquire(name, version, suite);
}

int32_t releaseSuite(const char*, int32_t)
{
    // The suites are constant tables without a use count, so there is nothing to give back.
    return 0;
}

// Channel ports.
int32_t countLevels(KshChannelPort port, int32_t* count)
{
    if (!port || !count)
        return -1;
    *count = portOf(port)->channel == 0 ? 1 : host().document().levelCount();
    return 0;
}

int32_t getDepth(KshChannelPort port, int32_t level, int32_t* depth)
{
    // levelInfo skips a null output, which lets the depth and bounds queries share one check of
    // port and level.
    return host().levelInfo(portOf(port), level, depth, nullptr);
}

int32_t getDataBounds(KshChannelPort port, int32_t level, KshRect32* bounds)
{
    return host().levelInfo(portOf(port), level, nullptr, bounds);
}

int32_t getWriteLimit(KshChannelPort port, int32_t level, KshRect32* limit)
{
    // The limit equals the level's bounds.
    return host().levelInfo(portOf(port), level, nullptr, limit);
}

int32_t getTilingGrid(KshChannelPort port, int32_t level, KshPoint32* origin, KshPoint32* size)
{
    // Both outputs are null because only the answer matters here: is this a known level of a real
    // port?
    if (host().levelInfo(portOf(port), level, nullptr, nullptr) != 0)
        return -1;
    *origin = KshPoint32{0, 0};
    *size = KshPoint32{TestHostDocument::TileSize, TestHostDocument::TileSize};
    return 0;
}

int32_t readPixelsFromLevel(KshChannelPort port, int32_t level, const KshRect32* rect, const KshPixelMemory* memory)
{
    return host().readPixels(portOf(port), level, rect, memory);
}

int32_t writePixelsToBaseLevel(KshChannelPort port, const KshRect32* rect, const KshPixelMemory* memory)
{
    return host().writePixels(portOf(port), rect, memory);
}

int32_t canWrite(KshChannelPort port, uint8_t* yes)
{
    // Both the kind of port and the host's setting must allow writing, so a read port answers 0
    // even on a writable host.
    if (!port || !yes)
        return -1;
    *yes = portOf(port)->write && host().portWritable() ? 1 : 0;
    return 0;
}

const KshChannelPortsSuite channelPortsSuite = {countLevels,         getDepth,
                                                getDataBounds,       getWriteLimit,
                                                getTilingGrid,       readPixelsFromLevel,
                                                writePixelsToBaseLevel, canWrite};

// Handles and buffers.
KshHandle newHandle(int32_t size)
{
    return static_cast<KshHandle>(host().allocateBlock(size, true));
}

void disposeHandle(KshHandle handle)
{
    host().releaseBlock(handle, true);
}

// These two are declared early because the table below needs their addresses, while their bodies
// need the full Block type defined further down.
int32_t getHandleSize(KshHandle handle);
void setHandleLock(KshHandle handle, uint8_t lock, char** address, uint8_t* oldLock);

const KshHandleSuite handleSuite = {newHandle, disposeHandle, getHandleSize, setHandleLock};

void* allocateBuffer(int32_t size)
{
    return host().allocateBlock(size, false);
}

void disposeBuffer(void** buffer)
{
    // The argument is the address of the caller's pointer, which is cleared after the release. A
    // second dispose through it then passes null and is reported as an unknown buffer.
    if (!buffer) {
        host().fault(QStringLiteral("Buffer dispose without a pointer"));
        return;
    }
    host().releaseBlock(*buffer, false);
    *buffer = nullptr;
}

int32_t getBufferSize(void* buffer);

const KshBufferSuite bufferSuite = {allocateBuffer, disposeBuffer, getBufferSize};

int32_t getPath(int32_t, char* path, int32_t size)
{
    // Answers success with an empty string, and leaves the memory alone when there is no room for
    // the closing zero.
    if (size > 0)
        path[0] = 0;
    return 0;
}

const KshGetPathSuite getPathSuite = {getPath};

int32_t getPluginName(char* name, int32_t size)
{
    if (size > 0)
        name[0] = 0;
    return 0;
}

const KshSpAccessSuite spAccessSuite = {getPluginName};

// Descriptors.
TestHost::Descriptor* descriptorOf(KshDescriptor d)
{
    auto* descriptor = reinterpret_cast<TestHost::Descriptor*>(d);
    // The pointer is looked up in the set of live descriptors before anything reads through it, so
    // a released one is reported and not used.
    if (!host().knownDescriptor(descriptor)) {
        host().fault(QStringLiteral("an unknown descriptor was used"));
        return nullptr;
    }
    return descriptor;
}

int32_t makeDescriptor(KshDescriptor* descriptor)
{
    *descriptor = reinterpret_cast<KshDescriptor>(host().newDescriptor());
    return 0;
}

int32_t releaseDescriptor(KshDescriptor descriptor)
{
    return host().releaseDescriptor(reinterpret_cast<TestHost::Descriptor*>(descriptor)) ? 0 : -1;
}

int32_t handleToDescriptor(KshDescriptorHandle handle, KshDescriptor* descriptor)
{
    TestHost::Descriptor* d = nullptr;
    // The plug-in gets its own copy and must release it; until then liveDescriptors() counts it.
    if (!host().loadDescriptor(handle, &d))
        return -1;
    *descriptor = reinterpret_cast<KshDescriptor>(d);
    return 0;
}

int32_t asHandle(KshDescriptor descriptor, KshDescriptorHandle* handle)
{
    // Storing copies the contents, so the plug-in still has to release the descriptor itself.
    TestHost::Descriptor* d = descriptorOf(descriptor);
    if (!d)
        return -1;
    *handle = host().storeDescriptor(*d);
    return 0;
}

int32_t hasKey(KshDescriptor descriptor, uint32_t key, uint8_t* has)
{
    TestHost::Descriptor* d = descriptorOf(descriptor);
    if (!d)
        return -1;
    *has = d->data.count(key) ? 1 : 0;
    return 0;
}

int32_t getDataLength(KshDescriptor descriptor, uint32_t key, int32_t* length)
{
    TestHost::Descriptor* d = descriptorOf(descriptor);
    // The key is tested with count() first, since the [] below would add an empty entry for a key
    // that is not there.
    if (!d || !d->data.count(key))
        return -1;
    *length = int32_t(d->data[key].size());
    return 0;
}

int32_t getData(KshDescriptor descriptor, uint32_t key, void* data)
{
    TestHost::Descriptor* d = descriptorOf(descriptor);
    if (!d || !d->data.count(key))
        return -1;
    // The size of the caller's memory is not known here; it must hold at least what getDataLength
    // reported.
    std::memcpy(data, d->data[key].constData(), size_t(d->data[key].size()));
    return 0;
}

int32_t putData(KshDescriptor descriptor, uint32_t key, int32_t length, const void* data)
{
    TestHost::Descriptor* d = descriptorOf(descriptor);
    // QByteArray takes a negative length to mean a zero-terminated string, so it is refused before
    // it gets there.
    if (!d || length < 0)
        return -1;
    d->data[key] = QByteArray(static_cast<const char*>(data), length);
    return 0;
}

const KshDescriptorSuite descriptorSuite = {makeDescriptor, releaseDescriptor, handleToDescriptor, asHandle,
                                            hasKey,         getDataLength,     getData,            putData};

// Properties, callbacks.
int16_t getPropertyProc(uint32_t signature, uint32_t key, int32_t index, intptr_t*, KshHandle* complex)
{
    // Values travel only through the handle, at index 0; the simple value is never written.
    if (index != 0 || !complex)
        return -1;
    return host().getProperty(signature, key, complex);
}

int16_t setPropertyProc(uint32_t signature, uint32_t key, int32_t index, intptr_t, KshHandle complex)
{
    if (index != 0)
        return -1;
    return host().setProperty(signature, key, complex);
}

int16_t advanceStateProc()
{
    return host().advance();
}

void progressProc(int32_t done, int32_t total)
{
    host().recordProgress(done, total);
}

void showMessage(void*, const char* text)
{
    host().recordMessage(text);
}

void watchCancel(void*, KshCancelProc cancel, void* context)
{
    host().watch(cancel, context);
}

} // namespace

// One allocation given to the plug-in: guard bytes, the usable bytes, guard bytes. raw is what
// malloc returned and what must be freed.
struct TestHost::Block
{
    uint8_t* raw = nullptr;
    int32_t size = 0;
    bool handle = false;
    bool hostOwned = false;
    bool locked = false;
    uint8_t* data() const { return raw + GuardBytes; }
    bool guardsIntact() const
    {
        // The second test starts right behind the usable bytes, so for size 10 it looks at offsets
        // 26 to 41.
        for (size_t i = 0; i < GuardBytes; ++i)
            if (raw[i] != GuardByte || raw[GuardBytes + size_t(size) + i] != GuardByte)
                return false;
        return true;
    }
};

namespace {

int32_t getHandleSize(KshHandle handle)
{
    // An unknown handle is reported by findBlock and then answers size 0.
    TestHost::Block* b = host().findBlock(handle, true);
    return b ? b->size : 0;
}

void setHandleLock(KshHandle handle, uint8_t lock, char** address, uint8_t* oldLock)
{
    TestHost::Block* b = host().findBlock(handle, true);
    // The old state has to be read before the new one is stored below.
    if (oldLock)
        *oldLock = b && b->locked ? 1 : 0;
    if (!b) {
        if (address)
            *address = nullptr;
        return;
    }
    // The lock is a flag and not a count: after two locks a single unlock leaves the handle
    // unlocked. Unlocking also gives back a null address.
    b->locked = lock != 0;
    if (address)
        *address = lock ? reinterpret_cast<char*>(b->data()) : nullptr;
}

int32_t getBufferSize(void* buffer)
{
    TestHost::Block* b = host().findBlock(buffer, false);
    return b ? b->size : 0;
}

} // namespace

TestHost::TestHost(std::shared_ptr<TestHostDocument> document)
    : m_document(std::move(document))
{
    {
        std::lock_guard<std::mutex> lock(currentMutex);
        // A later host replaces an earlier one here, and the earlier one does not become current
        // again when the later one goes.
        currentHost = this;
    }
    buildRecords();
}

TestHost::~TestHost()
{
    // The cancel thread uses this object's members, so it must have ended before anything is
    // freed.
    joinCancel();
    // The guards lie inside the raw memory, so they are checked before the loop below frees it.
    checkAllGuards();
    // Blocks still held by the plug-in are freed without a failure; a test that minds them asks
    // liveHandles() or liveBuffers().
    for (auto& entry : m_blocks) {
        std::free(entry.second->raw);
        delete entry.second;
    }
    for (Descriptor* d : m_descriptors)
        delete d;
    std::lock_guard<std::mutex> lock(currentMutex);
    // If a newer host has taken over, its registration stays.
    if (currentHost == this)
        currentHost = nullptr;
}

TestHost* TestHost::current()
{
    std::lock_guard<std::mutex> lock(currentMutex);
    return currentHost;
}

void TestHost::buildRecords()
{
    // The records are filled with pointers to this object's own members, so they are valid only as
    // long as the host stays where it is.
    TestHostDocument& doc = *m_document;
    m_basic.acquireSuite = acquireSuite;
    m_basic.releaseSuite = releaseSuite;
    m_platform.owner = this;
    m_platform.showMessage = showMessage;
    m_platform.watchCancel = watchCancel;
    m_handleProcs.version = 1;
    m_handleProcs.numProcs = 0;
    m_propertyProcs.version = 1;
    m_propertyProcs.numProcs = 2;
    m_propertyProcs.getPropertyProc = getPropertyProc;
    m_propertyProcs.setPropertyProc = setPropertyProc;
    m_descriptorParameters.descriptorParametersVersion = 1;
    m_descriptorParameters.playInfo = kshPlayDialogDisplay;
    m_descriptorParameters.recordInfo = kshRecordOptional;

    // The file spec only points at these two members, so they keep the path's storage. Characters
    // outside Latin-1 survive only in the wide form.
    m_pathBytes = doc.path.toLatin1();
    m_widePath.assign(doc.path.utf16(), doc.path.utf16() + doc.path.size());
    // The closing zero goes in before data() is taken below, because growing the vector can move
    // its storage.
    m_widePath.push_back(0);
    m_fileSpec.path = m_pathBytes.constData();
    m_fileSpec.widePath = m_widePath.data();
    buildChannels();
    m_docInfo.depth = doc.depth();
    // Rectangles run top, left, bottom, right, and points hold the vertical part first. A document
    // 600 wide and 400 high has the bounds {0, 0, 400, 600}.
    m_docInfo.bounds = KshRect32{0, 0, doc.height(), doc.width()};
    // A document without a path has no file spec here, as with one that was never saved.
    m_docInfo.fileSpec = doc.path.isEmpty() ? nullptr : &m_fileSpec;

    m_big.imageSize32 = KshPoint32{doc.height(), doc.width()};
    m_big.filterRect32 = KshRect32{0, 0, doc.height(), doc.width()};
    m_big.wholeSize32 = KshPoint32{doc.height(), doc.width()};

    m_filter.advanceState = advanceStateProc;
    m_filter.progressProc = progressProc;
    m_filter.handleProcs = &m_handleProcs;
    // The 16-bit fields cannot hold more than 32767, so a width of 40000 shows as 32767 here and
    // in full only in the big document data.
    m_filter.imageSize = KshPoint16{int16_t(std::min(doc.height(), 32767)), int16_t(std::min(doc.width(), 32767))};
    m_filter.filterRect = KshRect16{0, 0, m_filter.imageSize.v, m_filter.imageSize.h};
    // Any depth other than 8 or 16 is given the 96-bit mode.
    m_filter.imageMode = doc.depth() == 8 ? kshModeRGB : doc.depth() == 16 ? kshModeRGB48 : kshModeRGB96;
    m_filter.planes = 3;
    m_filter.depth = int16_t(doc.depth());
    m_filter.haveMask = doc.hasMask() ? 1 : 0;
    m_filter.filterCase = 1;
    // Resolutions are 16.16 fixed point: 72 is stored as 4718592.
    m_filter.imageHRes = 72 << 16;
    m_filter.imageVRes = 72 << 16;
    m_filter.descriptorParameters = &m_descriptorParameters;
    if (!doc.iccProfile.isEmpty()) {
        m_iccHandle = static_cast<KshHandle>(allocateBlock(int32_t(doc.iccProfile.size()), true));
        // The mark keeps the profile out of liveHandles() and makes a dispose by the plug-in a
        // fault; the destructor frees it.
        m_blocks[m_iccHandle]->hostOwned = true;
        std::memcpy(m_blocks[m_iccHandle]->data(), doc.iccProfile.constData(), size_t(doc.iccProfile.size()));
        m_filter.iCCprofileData = m_iccHandle;
        m_filter.iCCprofileSize = int32_t(doc.iccProfile.size());
    }
    m_filter.propertyProcs = &m_propertyProcs;
    m_filter.sSPBasic = &m_basic;
    m_filter.platformData = &m_platform;
    m_filter.bigDocumentData = &m_big;
    m_filter.documentInfo = &m_docInfo;

    m_about.platformData = &m_platform;
    m_about.sSPBasic = &m_basic;

    // The format record shares callbacks, descriptor parameters and platform data with the filter
    // record, so what is stored through one is seen through the other.
    m_format.advanceState = advanceStateProc;
    m_format.progressProc = progressProc;
    m_format.descriptorParameters = &m_descriptorParameters;
    m_format.propertyProcs = &m_propertyProcs;
    m_format.sSPBasic = &m_basic;
    m_format.platformData = &m_platform;
    m_format.fileSpec2 = &m_fileSpec;
}

void TestHost::buildChannels()
{
    for (int32_t i = 0; i < 3; ++i) {
        // Channels are numbered from 1 because 0 stands for the mask. Each has a port for reading
        // and one for writing, and using the wrong one is a fault.
        m_readPorts[i] = Port{i + 1, false};
        m_writePorts[i] = Port{i + 1, true};
        m_channels[i].channelType = i + 1;
        m_channels[i].depth = m_document->depth();
        m_channels[i].port = reinterpret_cast<KshChannelPort>(&m_readPorts[i]);
        m_channels[i].writePort = reinterpret_cast<KshChannelPort>(&m_writePorts[i]);
        // The channels form a linked list in the order 1, 2, 3, which ends in null.
        m_channels[i].next = i < 2 ? &m_channels[i + 1] : nullptr;
    }
    m_docInfo.targetCompositeChannels = &m_channels[0];
    m_maskPort = Port{0, false};
    m_selection.channelType = kshChannelUnspecified;
    m_selection.depth = 8;
    m_selection.port = reinterpret_cast<KshChannelPort>(&m_maskPort);
    // Without a mask the document shows no selection, though the mask port itself is always set
    // up.
    m_docInfo.selection = m_document->hasMask() ? &m_selection : nullptr;
}

void TestHost::refuseSuite(const QString& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only later requests are refused; a suite that the plug-in already holds keeps working.
    m_refused.insert(name);
}

void TestHost::setHandleProcs(bool present)
{
    // Only the record's pointer changes. The table keeps its contents, so passing true later
    // brings it back as it was. The three setters below work the same way.
    m_filter.handleProcs = present ? &m_handleProcs : nullptr;
}

void TestHost::setBigDocument(bool present)
{
    m_filter.bigDocumentData = present ? &m_big : nullptr;
}

void TestHost::setDocumentInfo(bool present)
{
    m_filter.documentInfo = present ? &m_docInfo : nullptr;
}

void TestHost::setDescriptorParameters(bool present)
{
    m_filter.descriptorParameters = present ? &m_descriptorParameters : nullptr;
    m_format.descriptorParameters = m_filter.descriptorParameters;
}

void TestHost::setPlayInfo(int16_t playInfo)
{
    m_descriptorParameters.playInfo = playInfo;
}

void TestHost::setRedChannel(bool present)
{
    // Without it the list starts at the second channel, so a search for channel type 1 finds
    // nothing, while types 2 and 3 remain.
    m_docInfo.targetCompositeChannels = present ? &m_channels[0] : &m_channels[1];
}

void TestHost::setCanWrite(bool canWrite)
{
    m_canWrite = canWrite;
}

void TestHost::setResolution(KshFixed h, KshFixed v)
{
    m_filter.imageHRes = h;
    m_filter.imageVRes = v;
}

void TestHost::setStoredSettings(const QByteArray& settings)
{
    setStoredKey(KSH_FILTER_SETTINGS_KEY, settings);
}

void TestHost::setStoredKey(uint32_t key, const QByteArray& data)
{
    // A new descriptor with this one key replaces the former one, so a second call with another
    // key drops the first key from the record.
    Descriptor d;
    d.data[key] = data;
    m_descriptorParameters.descriptor = storeDescriptor(d);
}

QByteArray TestHost::storedSettings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Reads the handle that is in the record now: the one set by the test, or one that the plug-in
    // put there through asHandle.
    const auto* d = reinterpret_cast<const Descriptor*>(m_descriptorParameters.descriptor);
    if (!d)
        return QByteArray();
    auto it = d->data.find(KSH_FILTER_SETTINGS_KEY);
    return it == d->data.end() ? QByteArray() : it->second;
}

int32_t TestHost::liveDescriptors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int32_t(m_descriptors.size());
}

int32_t TestHost::liveHandles() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int32_t n = 0;
    // Blocks owned by the host are left out, so 0 means that the plug-in has disposed of all its
    // handles.
    for (const auto& entry : m_blocks)
        n += entry.second->handle && !entry.second->hostOwned ? 1 : 0;
    return n;
}

int32_t TestHost::liveBuffers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int32_t n = 0;
    for (const auto& entry : m_blocks)
        n += entry.second->handle ? 0 : 1;
    return n;
}

QStringList TestHost::acquiredSuites() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_acquired;
}

QStringList TestHost::faults() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_faults;
}

int32_t TestHost::advanceStateCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_advanceCalls;
}

std::vector<std::pair<int32_t, int32_t>> TestHost::progress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_progress;
}

QStringList TestHost::messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

bool TestHost::waitForMessage(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is also tested before waiting, so a message that came earlier returns true at
    // once. False means that the time ran out.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_messages.isEmpty(); });
}

bool TestHost::cancelWatched() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancel != nullptr;
}

int32_t TestHost::watchRegistrations() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_watchRegistrations;
}

bool TestHost::waitForCancelWatch(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_cancel != nullptr; });
}

bool TestHost::fireCancel()
{
    // The cancel runs under the cancel lock, so that the plug-in cannot
    // take it away (register null) while it runs; the plug-in may call
    // the host's other suites from it.
    std::lock_guard<std::mutex> cancelLock(m_cancelMutex);
    // The pair is copied under m_mutex and called after its release, because the cancel may enter
    // host functions that take m_mutex. It must not call watchCancel on this thread, which would
    // lock m_cancelMutex a second time.
    KshCancelProc cancel = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        cancel = m_cancel;
        context = m_cancelContext;
    }
    if (!cancel)
        return false;
    cancel(context);
    return true;
}

void TestHost::cancelWhenWatched()
{
    // Assigning to a std::thread that is still joinable ends the program, so an earlier thread is
    // joined first.
    joinCancel();
    // The thread waits in the background, so this must be called before the plug-in call that
    // blocks until it is cancelled.
    m_cancelThread = std::thread([this] {
        if (waitForCancelWatch())
            fireCancel();
        else
            ADD_FAILURE() << "the plug-in never waited with a cancel";
    });
}

void TestHost::joinCancel()
{
    if (m_cancelThread.joinable())
        m_cancelThread.join();
}

const KshChannelPortsSuite* TestHost::channelPorts() const
{
    return &channelPortsSuite;
}

const KshHandleSuite* TestHost::handleSuite() const
{
    // The leading :: is needed because this method has the same name as the table.
    return &::handleSuite;
}

int32_t TestHost::acquire(const char* name, int32_t version, const void** suite)
{
    if (!name || !suite)
        return -1;
    const QString text = QString::fromLatin1(name);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The request is noted before it is judged, so acquiredSuites() also lists refused and
        // unknown names, once for each request.
        m_acquired << text;
        if (m_refused.count(text))
            return -1;
    }
    struct Entry
    {
        const char* name;
        int32_t version;
        const void* suite;
    };
    const Entry entries[] = {
        {KSH_GETPATH_SUITE, KSH_GETPATH_SUITE_VERSION, &getPathSuite},
        {KSH_CHANNELPORTS_SUITE, KSH_CHANNELPORTS_SUITE_VERSION, &channelPortsSuite},
        {KSH_BUFFER_SUITE, KSH_BUFFER_SUITE_VERSION, &bufferSuite},
        {KSH_DESCRIPTOR_SUITE, KSH_DESCRIPTOR_SUITE_VERSION, &descriptorSuite},
        {KSH_SPACCESS_SUITE, KSH_SPACCESS_SUITE_VERSION, &spAccessSuite},
        {KSH_HANDLE_SUITE, KSH_HANDLE_SUITE_VERSION, &::handleSuite},
    };
    for (const Entry& e : entries) {
        // The version must match exactly; a newer or older one is answered like an unknown suite.
        if (std::strcmp(e.name, name) == 0 && e.version == version) {
            *suite = e.suite;
            return 0;
        }
    }
    return -1;
}

void TestHost::fault(const QString& what)
{
    {
        // The lock covers only the list and is dropped before the failure is raised. A caller that
        // holds m_mutex would block here.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_faults << what;
    }
    ADD_FAILURE() << "test host: " << what.toStdString();
}

void* TestHost::allocateBlock(int32_t size, bool handle)
{
    if (size < 0) {
        fault(QStringLiteral("a block of negative size was asked for"));
        return nullptr;
    }
    auto* b = new Block;
    // Size 0 is allowed and still gives a real block of 32 guard bytes, with an address of its
    // own.
    b->raw = static_cast<uint8_t*>(std::malloc(size_t(size) + 2 * GuardBytes));
    b->size = size;
    b->handle = handle;
    std::memset(b->raw, GuardByte, GuardBytes);
    std::memset(b->raw + GuardBytes + size_t(size), GuardByte, GuardBytes);
    // A handle is the address of the Block, so its bytes are reached only by locking it; a buffer
    // is the address of the bytes themselves.
    void* key = handle ? static_cast<void*>(b) : static_cast<void*>(b->data());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blocks[key] = b;
    return key;
}

bool TestHost::releaseBlock(void* address, bool handle)
{
    Block* b = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_blocks.find(address);
        // The kind must match as well, so a handle given to the buffer suite, or the reverse, is a
        // fault, as is a second release.
        if (it != m_blocks.end() && it->second->handle == handle && !it->second->hostOwned) {
            b = it->second;
            // Taking the entry out under the lock means that only one caller can go on to free the
            // block.
            m_blocks.erase(it);
        }
    }
    if (!b) {
        fault(handle ? QStringLiteral("an unknown handle was disposed of")
                     : QStringLiteral("an unknown buffer was disposed of"));
        return false;
    }
    // Writes past either end are noticed at this point, or in the destructor for blocks never
    // released.
    if (!b->guardsIntact())
        fault(QStringLiteral("a block was written outside its bounds"));
    std::free(b->raw);
    delete b;
    return true;
}

TestHost::Block* TestHost::findBlock(void* address, bool handle)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_blocks.find(address);
        if (it != m_blocks.end() && it->second->handle == handle)
            return it->second;
    }
    // The lock ended with the inner braces, as fault() takes it again.
    fault(QStringLiteral("an unknown block was used"));
    return nullptr;
}

void TestHost::checkAllGuards()
{
    for (const auto& entry : m_blocks)
        if (!entry.second->guardsIntact())
            fault(QStringLiteral("a block was written outside its bounds"));
}

int32_t TestHost::levelInfo(Port* port, int32_t level, int32_t* depth, KshRect32* bounds)
{
    if (!port)
        return -1;
    const TestHostDocument& doc = *m_document;
    // The mask has just its full-size level, so level 1 is refused for it even when the image has
    // several.
    const int32_t levels = port->channel == 0 ? 1 : doc.levelCount();
    if (level < 0 || level >= levels)
        return -1;
    // The mask is 8 bits deep whatever the depth of the image.
    if (depth)
        *depth = port->channel == 0 ? 8 : doc.depth();
    if (bounds)
        *bounds = KshRect32{0, 0, doc.levelHeight(level), doc.levelWidth(level)};
    return 0;
}

int32_t TestHost::readPixels(Port* port, int32_t level, const KshRect32* rect, const KshPixelMemory* memory)
{
    KshRect32 bounds{};
    int32_t depth = 0;
    // levelInfo refuses a null port, so it must stand before port->write is read.
    if (!rect || !memory || levelInfo(port, level, &depth, &bounds) != 0 || port->write) {
        fault(QStringLiteral("a pixel read named no port, level or memory"));
        return -1;
    }
    // Empty and reversed rectangles are faults too, not reads of nothing.
    if (rect->left < bounds.left || rect->top < bounds.top || rect->right > bounds.right
        || rect->bottom > bounds.bottom || rect->right <= rect->left || rect->bottom <= rect->top) {
        fault(QStringLiteral("a pixel read outside the level"));
        return -1;
    }
    const int32_t w = rect->right - rect->left;
    // Samples must be tightly packed, but rows may be longer than needed: 100 samples of 16 bits
    // need at least 1600 row bits, and 2048 is also accepted.
    if (memory->depth != depth || memory->colBits != depth || memory->bitOffset != 0 || memory->rowBits < w * depth
        || !memory->data) {
        fault(QStringLiteral("a pixel read with a memory layout that does not fit"));
        return -1;
    }
    const size_t bps = size_t(depth / 8);
    for (int32_t y = rect->top; y < rect->bottom; ++y) {
        // The memory starts at the rectangle's corner and not at the level's, so rows are counted
        // from rect->top.
        auto* row = static_cast<uint8_t*>(memory->data) + size_t(y - rect->top) * size_t(memory->rowBits / 8);
        if (port->channel == 0) {
            for (int32_t x = rect->left; x < rect->right; ++x)
                row[x - rect->left] = m_document->maskAt(x, y);
        } else {
            // One copy for each row relies on the document keeping a row's samples next to each
            // other.
            std::memcpy(row, m_document->sample(port->channel, level, rect->left, y), size_t(w) * bps);
        }
    }
    return 0;
}

int32_t TestHost::writePixels(Port* port, const KshRect32* rect, const KshPixelMemory* memory)
{
    KshRect32 bounds{};
    int32_t depth = 0;
    // Writes go to level 0 only, and never to the mask, even if a port for it were marked
    // writable.
    if (!rect || !memory || levelInfo(port, 0, &depth, &bounds) != 0 || !port->write || port->channel == 0) {
        fault(QStringLiteral("a pixel write named no write port or memory"));
        return -1;
    }
    // A plug-in that asked canWrite first does not get here; one that writes regardless fails the
    // test.
    if (!m_canWrite) {
        fault(QStringLiteral("a pixel write to a port that cannot be written"));
        return -1;
    }
    if (rect->left < bounds.left || rect->top < bounds.top || rect->right > bounds.right
        || rect->bottom > bounds.bottom || rect->right <= rect->left || rect->bottom <= rect->top) {
        fault(QStringLiteral("a pixel write outside the document"));
        return -1;
    }
    const int32_t w = rect->right - rect->left;
    if (memory->depth != depth || memory->colBits != depth || memory->bitOffset != 0 || memory->rowBits < w * depth
        || !memory->data) {
        fault(QStringLiteral("a pixel write with a memory layout that does not fit"));
        return -1;
    }
    const size_t bps = size_t(depth / 8);
    for (int32_t y = rect->top; y < rect->bottom; ++y) {
        const auto* row =
            static_cast<const uint8_t*>(memory->data) + size_t(y - rect->top) * size_t(memory->rowBits / 8);
        // The document is changed in place, so later reads of level 0 return the new samples.
        std::memcpy(m_document->sample(port->channel, 0, rect->left, y), row, size_t(w) * bps);
    }
    return 0;
}

TestHost::Descriptor* TestHost::newDescriptor()
{
    auto* d = new Descriptor;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The set holds what the plug-in has yet to release; the destructor deletes the rest.
    m_descriptors.insert(d);
    return d;
}

bool TestHost::releaseDescriptor(Descriptor* descriptor)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Erasing compares addresses only, so a pointer that is not in the set is never read or
        // deleted.
        if (m_descriptors.erase(descriptor)) {
            delete descriptor;
            return true;
        }
    }
    fault(QStringLiteral("an unknown descriptor was released"));
    return false;
}

bool TestHost::knownDescriptor(Descriptor* descriptor) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_descriptors.count(descriptor) != 0;
}

KshDescriptorHandle TestHost::storeDescriptor(const Descriptor& descriptor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each stored copy has its own allocation, so handles given out earlier remain valid when the
    // list grows.
    m_storedDescriptors.push_back(std::make_unique<Descriptor>(descriptor));
    return reinterpret_cast<KshDescriptorHandle>(m_storedDescriptors.back().get());
}

bool TestHost::loadDescriptor(KshDescriptorHandle handle, Descriptor** descriptor)
{
    const Descriptor* stored = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& d : m_storedDescriptors)
            if (reinterpret_cast<KshDescriptorHandle>(d.get()) == handle)
                stored = d.get();
    }
    if (!stored) {
        fault(QStringLiteral("an unknown descriptor handle was used"));
        return false;
    }
    // newDescriptor takes m_mutex itself, which is why the search above has its own scope.
    Descriptor* d = newDescriptor();
    // The contents are copied, so changes to the live descriptor reach the stored one only through
    // another asHandle.
    d->data = stored->data;
    *descriptor = d;
    return true;
}

int16_t TestHost::getProperty(uint32_t signature, uint32_t key, KshHandle* handle)
{
    if (signature != KSH_PROPERTY_SIGNATURE)
        return -1;
    const QByteArray* bytes = key == KSH_PROPERTY_EXIF ? &m_document->exif
                              : key == KSH_PROPERTY_XMP ? &m_document->xmp
                                                        : nullptr;
    // An unknown key and a property without data get the same answer, and no handle is made for
    // either.
    if (!bytes || bytes->isEmpty())
        return -1;
    *handle = static_cast<KshHandle>(allocateBlock(int32_t(bytes->size()), true));
    // The handle now belongs to the plug-in and counts in liveHandles() until it is disposed of.
    std::memcpy(findBlock(*handle, true)->data(), bytes->constData(), size_t(bytes->size()));
    return 0;
}

int16_t TestHost::setProperty(uint32_t signature, uint32_t key, KshHandle handle)
{
    if (signature != KSH_PROPERTY_SIGNATURE || (key != KSH_PROPERTY_EXIF && key != KSH_PROPERTY_XMP))
        return -1;
    Block* b = findBlock(handle, true);
    if (!b)
        return -1;
    QByteArray& target = key == KSH_PROPERTY_EXIF ? m_document->exif : m_document->xmp;
    // The bytes are copied with the block's full size, and the handle stays with the plug-in,
    // which still has to dispose of it.
    target = QByteArray(reinterpret_cast<const char*>(b->data()), b->size);
    return 0;
}

int16_t TestHost::advance()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_advanceCalls;
    // The call is counted even when an error is set, so tests can see how often the plug-in went
    // on after one.
    return m_advanceError;
}

void TestHost::recordProgress(int32_t done, int32_t total)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_progress.emplace_back(done, total);
    m_changed.notify_all();
}

void TestHost::recordMessage(const char* text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A null text is kept as an empty message, so it still ends a waitForMessage().
    m_messages << QString::fromUtf8(text ? text : "");
    m_changed.notify_all();
}

void TestHost::watch(KshCancelProc cancel, void* context)
{
    // Waits for a cancel that is running in fireCancel, so once a null registration returns, the
    // plug-in may free its context.
    std::lock_guard<std::mutex> cancelLock(m_cancelMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancel = cancel;
    m_cancelContext = context;
    // Taking the cancel away with null is not counted as a registration, but the waiters are woken
    // either way.
    if (cancel)
        ++m_watchRegistrations;
    m_changed.notify_all();
}
