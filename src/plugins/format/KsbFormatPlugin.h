#pragma once

#include "bridge/protocol/KsbByteBlock.h"
#include "bridge/protocol/KsbPixmap.h"
#include "bridge/protocol/KsbPsImageInfo.h"
#include "core/KsReadWriteLock.h"
#include "plugins/common/PsSuiteUser.h"

#include <QByteArray>
#include <QSemaphore>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

class KsBridgeTcpClientThread;
class SvPsfTransactionProcessor;

// Set by a FilterFile call that accepted its file; cleared when a plug-in
// object is destroyed. A read whose object was not made by an accepting
// FilterFile runs as an action's replay.
extern std::atomic<bool> fileAccepted;

// The format plug-in's object, kept in the host's data slot between
// calls; only a FilterFile call replaces it. FilterFile accepts the files
// whose suffix the main program lists; ReadStart finds or starts the main
// program, connects as a file client and waits while the user develops
// the image there; ReadContinue hands the pixels that come back to the
// host one chunk at a time.
//
// Two threads meet here: the host's thread, which runs the selectors, and
// the bridge client's loop thread, which runs every transaction handler.
// They hand over through the semaphores; the flags `finished`, `failed`
// and `chunkValid` are read and written under the lock. Exactly one chunk
// is in flight: the bridge thread fills it and waits until the host's
// thread has taken it.
class KsbFormatPlugin : public PsSuiteUser
{
public:
    KsbFormatPlugin(int16_t selector, void* record, intptr_t* data, int16_t* resultPtr);
    ~KsbFormatPlugin() override;

    virtual bool setCall(int16_t selector, void* record, intptr_t* data, int16_t* resultPtr);
    virtual bool canDispatch();
    virtual bool dispatch();

    virtual void onAbout();
    virtual void onReadPrepare();
    virtual void onReadStart();
    virtual void onReadContinue();
    virtual void onReadFinish() {}
    virtual void onOptionsPrepare() {}
    virtual void onOptionsStart() {}
    virtual void onOptionsContinue() {}
    virtual void onOptionsFinish() {}
    virtual void onEstimatePrepare() {}
    virtual void onEstimateStart() {}
    virtual void onEstimateContinue() {}
    virtual void onEstimateFinish() {}
    virtual void onWritePrepare() {}
    virtual void onWriteStart() {}
    virtual void onWriteContinue() {}
    virtual void onWriteFinish() {}
    virtual void onFilterFile();
    virtual void onSelector41() {}


    int32_t result() const { return m_result.load(); }
    void setResult(int32_t result) { m_result = result; }

    // The file of the read: the record's while FilterFile runs, else the
    // one the FilterFile that made this object noted.
    QString imagePathname() const;
    void readActionSettings();
    void fillImageInfo(ksb::PsImageInfo& info) const;
    bool setupImage(bool initial);

    // Called on the bridge thread by the transaction processor.
    void takeImageInfo(const ksb::PsImageInfo& info);
    bool putImagePixels(int32_t channel, int32_t level, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        const ksb::Pixmap& pixmap);
    void putControlSettings(const QByteArray& bytes);
    void putIccProfile(const QByteArray& bytes);
    QByteArray controlSettings() const { return m_settings; }
    // The first DoneWithImage of a read starts the transfer; a later one
    // ends it. A cancel or the done command end the exchange early.
    void doneWithImage();
    void endWait();
    void progress(int32_t done, int32_t total);

    // The host's side of the transfer: lets the bridge thread go on and
    // hands each chunk to the record's advanceState until the transfer
    // has ended.
    void deliverChunks();
    // The client thread's end, on its loop thread.
    void onThreadFinished();

    bool transferStarted() const { return m_transferStarted.load(); }

private:
    void drainSemaphores();
    void runExchange();
    void waitForDevelopment();
    // Lets a bridge thread that waits for the host's thread go on.
    void releaseBridgeThread();
    // Waits for the client thread (stopping it first when asked) and
    // deletes it and its processor.
    void endThread(bool stop);
    void disposeBuffer();
    // Whether the pixmap fits the image described to the host: depth,
    // plane, rectangle and byte count; a chunk that does not is refused.
    bool chunkFits(const ksb::Pixmap& pixmap, int16_t plane) const;
    KshPlatformData* platformData() const;

    std::atomic<int32_t> m_result{0};
    int16_t* m_resultPtr = nullptr;
    int16_t m_selector = 0;
    bool m_filtering = false;
    std::atomic<bool> m_transferStarted{false};
    bool m_firstPixelsSeen = false;
    KsBridgeTcpClientThread* m_thread = nullptr;
    SvPsfTransactionProcessor* m_processor = nullptr;

    QSemaphore m_threadDone{0};
    QSemaphore m_imageDone{0};
    QSemaphore m_resume{0};
    QSemaphore m_waitEnd{0};
    QSemaphore m_chunkReady{0};
    QSemaphore m_chunkTaken{0};

    struct Chunk
    {
        void* data = nullptr;
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
        int16_t loPlane = 0;
        int16_t hiPlane = 0;
        int16_t colBytes = 0;
        int32_t rowBytes = 0;
    } m_chunk;

    mutable KsReadWriteLock m_lock;
    bool m_finished = false;
    bool m_failed = false;
    bool m_chunkValid = false;
    // The closing DoneWithImage came: the image is whole unless a chunk
    // was refused.
    bool m_transferComplete = false;
    bool m_chunkRefused = false;

    QString m_imagePath;
    void* m_buffer = nullptr;
    int32_t m_bufferSize = 0;
    bool m_showWaitDialog = true;
    bool m_inAction = false;
    bool m_saveActionSettings = false;
    QByteArray m_settings;
    ksb::PsImageInfo m_imageInfo;
    // The depth, planes and size the description gave the host, under
    // m_lock: the exchange thread checks chunks against them while the
    // host's next call points m_formatRecord at its record again.
    struct ToldShape
    {
        int16_t depth = 0;
        int16_t planes = 0;
        int32_t width = -1;
        int32_t height = -1;
    } m_told;
    QStringList m_fileExtensions;
    // The profile handle this read gave the record.
    KshHandle m_iccHandle = nullptr;
};
