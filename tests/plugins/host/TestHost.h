#pragma once

#include "plugins/host/KshFilterRecord.h"
#include "plugins/host/KshFormatRecord.h"
#include "plugins/host/TestHostDocument.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

// The host side of the plug-in tests: the records of the filter and
// format entries over an in-memory document, and the suites behind them.
//
// Handles and buffers come from malloc with guard bytes on both sides;
// the host counts those alive (leaks) and checks the guards when they are
// freed and when the host ends: an access outside a block, an unknown or
// twice-freed block fails the test. Channel-port reads and writes check
// level, rectangle, depth and row layout against the document the same
// way. The descriptor store keeps every descriptor handle the plug-in
// stored and counts the descriptors it has not released.
//
// The suites are plain C functions without a context, so one host is
// current at a time (the one constructed last); its calls may come from
// any thread.
class TestHost
{
public:
    explicit TestHost(std::shared_ptr<TestHostDocument> document);
    ~TestHost();

    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    TestHostDocument& document() { return *m_document; }

    KshFilterRecord* filterRecord() { return &m_filter; }
    KshAboutRecord* aboutRecord() { return &m_about; }
    KshFormatRecord* formatRecord() { return &m_format; }
    KshBigDocument* bigDocument() { return &m_big; }

    // Record variations.
    void refuseSuite(const QString& name);
    void setHandleProcs(bool present);
    void setBigDocument(bool present);
    void setDocumentInfo(bool present);
    void setDescriptorParameters(bool present);
    void setPlayInfo(int16_t playInfo);
    void setRedChannel(bool present);
    void setCanWrite(bool canWrite);
    void setImageMode(int16_t mode) { m_filter.imageMode = mode; }
    void setResolution(KshFixed h, KshFixed v);
    void setAdvanceStateError(int16_t error) { m_advanceError = error; }

    // The settings stored in the action, as the host keeps them between
    // runs, and what the plug-in stored last (empty when nothing).
    void setStoredSettings(const QByteArray& settings);
    QByteArray storedSettings() const;
    void setStoredKey(uint32_t key, const QByteArray& data);
    int32_t liveDescriptors() const;

    // The names of the suites asked for, in order.
    QStringList acquiredSuites() const;

    // Memory of the Handle and Buffer suites.
    int32_t liveHandles() const;
    int32_t liveBuffers() const;
    // Faults seen so far (an access outside a block, a bad free, a bad
    // pixel request); each also failed the test when it was seen.
    QStringList faults() const;

    // Recorders.
    int32_t advanceStateCalls() const;
    std::vector<std::pair<int32_t, int32_t>> progress() const;
    QStringList messages() const;
    bool waitForMessage(int timeoutMs = 30000) const;

    // The cancel of a wait: whether the plug-in is waiting with a cancel
    // registered, waiting for that, and firing it (from any thread).
    bool cancelWatched() const;
    // How often the plug-in registered a cancel (once per wait).
    int32_t watchRegistrations() const;
    bool waitForCancelWatch(int timeoutMs = 30000) const;
    bool fireCancel();
    // Fires the cancel from a thread of the host as soon as the plug-in
    // registers it; joined by the destructor or joinCancel.
    void cancelWhenWatched();
    void joinCancel();

    // The suites themselves, for tests that call them directly.
    const KshChannelPortsSuite* channelPorts() const;
    const KshHandleSuite* handleSuite() const;

    static TestHost* current();

    // Called by the suites.
    struct Port;
    struct Block;
    struct Descriptor;
    int32_t acquire(const char* name, int32_t version, const void** suite);
    void fault(const QString& what);
    void* allocateBlock(int32_t size, bool handle);
    bool releaseBlock(void* address, bool handle);
    Block* findBlock(void* address, bool handle);
    int32_t readPixels(Port* port, int32_t level, const KshRect32* rect, const KshPixelMemory* memory);
    int32_t writePixels(Port* port, const KshRect32* rect, const KshPixelMemory* memory);
    int32_t levelInfo(Port* port, int32_t level, int32_t* depth, KshRect32* bounds);
    Descriptor* newDescriptor();
    bool releaseDescriptor(Descriptor* descriptor);
    bool knownDescriptor(Descriptor* descriptor) const;
    KshDescriptorHandle storeDescriptor(const Descriptor& descriptor);
    bool loadDescriptor(KshDescriptorHandle handle, Descriptor** descriptor);
    int16_t getProperty(uint32_t signature, uint32_t key, KshHandle* handle);
    int16_t setProperty(uint32_t signature, uint32_t key, KshHandle handle);
    int16_t advance();
    void recordProgress(int32_t done, int32_t total);
    void recordMessage(const char* text);
    void watch(KshCancelProc cancel, void* context);
    bool portWritable() const { return m_canWrite; }

    struct Port
    {
        int32_t channel; // 1 to 3, 0 for the selection
        bool write;
    };

    struct Descriptor
    {
        std::map<uint32_t, QByteArray> data;
    };

private:
    void buildRecords();
    void buildChannels();
    void checkAllGuards();

    std::shared_ptr<TestHostDocument> m_document;
    KshFilterRecord m_filter{};
    KshAboutRecord m_about{};
    KshFormatRecord m_format{};
    KshBigDocument m_big{};
    KshDocumentDesc m_docInfo{};
    KshFileSpec m_fileSpec{};
    QByteArray m_pathBytes;
    std::vector<uint16_t> m_widePath;
    KshChannelDesc m_channels[3]{};
    KshChannelDesc m_selection{};
    Port m_readPorts[3]{};
    Port m_writePorts[3]{};
    Port m_maskPort{};
    KshHandleProcs m_handleProcs{};
    KshPropertyProcs m_propertyProcs{};
    KshDescriptorParameters m_descriptorParameters{};
    KshPlatformData m_platform{};
    KshBasicSuite m_basic{};
    KshHandle m_iccHandle = nullptr;
    bool m_canWrite = true;
    int16_t m_advanceError = 0;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::set<QString> m_refused;
    std::map<void*, Block*> m_blocks;
    std::set<Descriptor*> m_descriptors;
    std::vector<std::unique_ptr<Descriptor>> m_storedDescriptors;
    QStringList m_faults;
    QStringList m_acquired;
    int32_t m_advanceCalls = 0;
    std::vector<std::pair<int32_t, int32_t>> m_progress;
    QStringList m_messages;
    KshCancelProc m_cancel = nullptr;
    void* m_cancelContext = nullptr;
    std::mutex m_cancelMutex;
    int32_t m_watchRegistrations = 0;
    std::thread m_cancelThread;
};
