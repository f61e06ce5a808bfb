#include "plugins/format/KsbFormatPlugin.h"

#include "bridge/protocol/KsbClientType.h"
#include "bridge/protocol/KsbFrameLimits.h"
#include "bridge/protocol/KsbSettings.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "plugins/common/KsBridgeTcpClientThread.h"
#include "plugins/common/KsbCancelWatch.h"
#include "plugins/common/KsbLauncher.h"
#include "plugins/common/KsbMessageBox.h"
#include "plugins/common/KsbWaitDialog.h"
#include "plugins/format/SvPsfTransactionProcessor.h"

#include <QDebug>
#include <QFileInfo>

#include <cstring>

std::atomic<bool> fileAccepted{false};

namespace {

void threadFinished(void* plugin)
{
    static_cast<KsbFormatPlugin*>(plugin)->onThreadFinished();
}

KshFixed fixedOf(uint32_t value)
{
    return KshFixed(std::min<uint32_t>(value, 32767u) << 16);
}

} // namespace

KsbFormatPlugin::KsbFormatPlugin(int16_t selector, void* record, intptr_t*, int16_t* resultPtr)
    : PsSuiteUser(Build::Format, selector, record)
    , m_resultPtr(resultPtr)
    , m_selector(selector)
{
    m_fileExtensions = psFormatPluginFileExtensions();
}

KsbFormatPlugin::~KsbFormatPlugin()
{
    fileAccepted = false;
    // The read selectors end their thread before they return; one left by
    // a host that never called ReadContinue is stopped here.
    if (m_thread) {
        releaseBridgeThread();
        endThread(true);
    }
    disposeBuffer();
}

bool KsbFormatPlugin::setCall(int16_t selector, void* record, intptr_t*, int16_t* resultPtr)
{
    m_selector = selector;
    if (selector == kshFormatAbout)
        m_aboutRecord = static_cast<KshAboutRecord*>(record);
    else
        m_formatRecord = static_cast<KshFormatRecord*>(record);
    m_resultPtr = resultPtr;
    m_result = 0;
    return true;
}

bool KsbFormatPlugin::canDispatch()
{
    return true;
}

bool KsbFormatPlugin::dispatch()
{
    if (!canDispatch())
        return false;
    try {
        switch (m_selector) {
        case kshFormatAbout: onAbout(); return true;
        case kshFormatReadPrepare: onReadPrepare(); return true;
        case kshFormatReadStart: onReadStart(); return true;
        case kshFormatReadContinue: onReadContinue(); return true;
        case kshFormatReadFinish: onReadFinish(); return true;
        case kshFormatOptionsPrepare: onOptionsPrepare(); return true;
        case kshFormatOptionsStart: onOptionsStart(); return true;
        case kshFormatOptionsContinue: onOptionsContinue(); return true;
        case kshFormatOptionsFinish: onOptionsFinish(); return true;
        case kshFormatEstimatePrepare: onEstimatePrepare(); return true;
        case kshFormatEstimateStart: onEstimateStart(); return true;
        case kshFormatEstimateContinue: onEstimateContinue(); return true;
        case kshFormatEstimateFinish: onEstimateFinish(); return true;
        case kshFormatWritePrepare: onWritePrepare(); return true;
        case kshFormatWriteStart: onWriteStart(); return true;
        case kshFormatWriteContinue: onWriteContinue(); return true;
        case kshFormatWriteFinish: onWriteFinish(); return true;
        case kshFormatFilterFile: onFilterFile(); return true;
        case kshFormatSelector41: onSelector41(); return true;
        default:
            m_result = kshChunkRefused;
            return false;
        }
    } catch (...) {
        if (m_result == 0)
            m_result = kshOtherFailure;
        return false;
    }
}

void KsbFormatPlugin::onAbout()
{
    ksbShowMessage(ksbAboutText());
}

void KsbFormatPlugin::onReadPrepare()
{
    if (m_formatRecord)
        m_formatRecord->maxData = 0;
}

void KsbFormatPlugin::onFilterFile()
{
    m_filtering = true;
    m_imagePath = imagePathname();
    const QString suffix = QFileInfo(m_imagePath).fileName().contains(QLatin1Char('.'))
                               ? QFileInfo(m_imagePath).fileName().section(QLatin1Char('.'), -1)
                               : QString();
    // Read at every call, so that a list changed in the main program
    // applies to the next file.
    m_fileExtensions = psFormatPluginFileExtensions();
    if (m_fileExtensions.contains(suffix, Qt::CaseInsensitive)) {
        m_result = 0;
        fileAccepted = true;
    } else {
        m_result = kshFileNotOpened;
    }
    m_filtering = false;
}

QString KsbFormatPlugin::imagePathname() const
{
    if (!m_filtering)
        return m_imagePath;
    if (!m_formatRecord || !m_formatRecord->fileSpec2 || !m_formatRecord->fileSpec2->widePath)
        return QString();
    return QString::fromUtf16(m_formatRecord->fileSpec2->widePath);
}

void KsbFormatPlugin::drainSemaphores()
{
    for (QSemaphore* s : {&m_threadDone, &m_imageDone, &m_resume, &m_waitEnd, &m_chunkReady, &m_chunkTaken})
        s->tryAcquire(s->available());
}

void KsbFormatPlugin::onReadStart()
{
    drainSemaphores();
    m_transferStarted = false;
    m_firstPixelsSeen = false;
    // A profile handle of an earlier read is the host's now.
    m_iccHandle = nullptr;
    {
        KsWriteLocker locker(&m_lock);
        m_finished = false;
        m_failed = false;
        m_chunkValid = false;
        m_transferComplete = false;
        m_chunkRefused = false;
    }
    // The read calls the Buffer, Handle and descriptor suites and the
    // property procedures; without them it does not start.
    if (missingSuite() || !m_formatRecord || !m_bufferSuite || !m_handleSuite || !m_descriptorSuite) {
        m_result = kshOtherFailure;
        return;
    }
    readActionSettings();
    fillImageInfo(m_imageInfo);
    setupImage(true);
    // The main program raises its own window here; there is no foreground
    // permission to give.
    ksbLaunchMode("sv");
    if (m_result != 0)
        return;
    runExchange();
}

void KsbFormatPlugin::runExchange()
{
    m_thread = new KsBridgeTcpClientThread(KsbClient_psfile, false, false);
    m_processor = new SvPsfTransactionProcessor(this);
    if (!m_thread->connectToServer()) {
        m_result = kshOtherFailure;
        endThread(false);
        return;
    }
    m_thread->setStopWhenDisconnected(true);
    m_thread->setTransactionProcessor(m_processor);
    m_thread->setDeliverToProcessor(true);
    // The end callback is in place before the thread starts, so that an
    // exchange that ends at once still releases this thread.
    if (m_showWaitDialog)
        ksbPrepareWaitDialog();
    m_thread->setFinishedCallback(threadFinished, this);
    m_thread->startOperation(QStringLiteral("running from Photoshop"));
    waitForDevelopment();
    if (m_result == kshUserCancelled || !m_transferStarted) {
        // Cancelled, or the exchange ended before an image was described:
        // there is nothing to read.
        if (m_result == 0)
            m_result = kshOtherFailure;
        disposeBuffer();
        m_formatRecord->data = nullptr;
        releaseBridgeThread();
        endThread(true);
        return;
    }
    setupImage(false);
    m_imageDone.acquire();
    KsWriteLocker locker(&m_lock);
    m_finished = false;
    m_failed = false;
    m_chunkValid = false;
}

void KsbFormatPlugin::waitForDevelopment()
{
    if (m_showWaitDialog) {
        KsbCancelWatch watch(platformData());
        int32_t result = 0;
        ksbRunWaitDialog(m_thread, &result);
        if (result != 0)
            m_result = result;
    } else {
        m_waitEnd.acquire();
    }
}

void KsbFormatPlugin::releaseBridgeThread()
{
    // A DoneWithImage that came as the wait was cancelled holds the loop
    // thread at resume; the ended transfer lets it and any pixels go.
    {
        KsWriteLocker locker(&m_lock);
        m_finished = true;
        m_chunkValid = false;
    }
    m_resume.release(2);
    m_chunkTaken.release();
}

void KsbFormatPlugin::endThread(bool stop)
{
    if (m_thread) {
        if (stop) {
            m_thread->shutdownOperation();
            m_thread->shutdownSocket();
        }
        m_thread->wait();
    }
    delete m_thread;
    m_thread = nullptr;
    delete m_processor;
    m_processor = nullptr;
}

void KsbFormatPlugin::disposeBuffer()
{
    if (m_buffer && m_bufferSuite)
        m_bufferSuite->dispose(&m_buffer);
    m_buffer = nullptr;
    m_bufferSize = 0;
}

void KsbFormatPlugin::onReadContinue()
{
    if (!m_thread || !m_formatRecord) {
        m_result = kshOtherFailure;
        return;
    }
    deliverChunks();
    endThread(false);
    disposeBuffer();
    m_formatRecord->data = nullptr;
    // A transfer without its closing DoneWithImage (the connection lost)
    // or with a refused chunk left the image incomplete.
    KsReadLocker locker(&m_lock);
    if (m_result == 0 && (!m_transferComplete || m_chunkRefused))
        m_result = kshOtherFailure;
}

void KsbFormatPlugin::deliverChunks()
{
    m_resume.release(2);
    for (;;) {
        {
            KsReadLocker locker(&m_lock);
            if (m_finished)
                break;
        }
        m_chunkReady.acquire();
        bool valid;
        {
            KsReadLocker locker(&m_lock);
            valid = m_chunkValid;
        }
        if (valid) {
            KshFormatRecord* r = m_formatRecord;
            r->theRect32 = KshRect32{m_chunk.top, m_chunk.left, m_chunk.bottom, m_chunk.right};
            r->loPlane = m_chunk.loPlane;
            r->hiPlane = m_chunk.hiPlane;
            r->colBytes = m_chunk.colBytes;
            r->rowBytes = m_chunk.rowBytes;
            r->data = m_chunk.data;
            const bool refused = !r->advanceState || r->advanceState() != 0;
            KsWriteLocker locker(&m_lock);
            m_chunkValid = false;
            if (refused) {
                m_result = kshChunkRefused;
                r->data = nullptr;
                m_finished = true;
                m_failed = true;
            }
        }
        m_chunkTaken.release();
    }
    m_threadDone.acquire();
}

void KsbFormatPlugin::onThreadFinished()
{
    {
        KsWriteLocker locker(&m_lock);
        m_finished = true;
    }
    m_chunkReady.release();
    m_chunkTaken.release();
    m_threadDone.release();
    // An exchange that ends before the transfer began also ends the wait.
    if (!m_transferStarted)
        endWait();
}

void KsbFormatPlugin::endWait()
{
    if (m_showWaitDialog)
        ksbEndWaitDialog();
    else
        m_waitEnd.release();
}

void KsbFormatPlugin::doneWithImage()
{
    if (!m_transferStarted) {
        // Started before the wait ends, so that ReadStart sees the start.
        m_transferStarted = true;
        m_imageDone.release();
        endWait();
        m_resume.acquire();
        return;
    }
    if (m_thread)
        m_thread->markStopRequested();
    {
        KsWriteLocker locker(&m_lock);
        m_finished = true;
        m_chunkValid = false;
        m_transferComplete = true;
    }
    m_chunkReady.release();
    m_threadDone.release();
}

void KsbFormatPlugin::readActionSettings()
{
    m_settings.clear();
    m_showWaitDialog = true;
    m_saveActionSettings = false;
    m_inAction = !fileAccepted;
    KshDescriptorParameters* parameters = m_formatRecord->descriptorParameters;
    if (!parameters)
        return;
    if (parameters->playInfo == kshPlayDialogDisplay)
        m_saveActionSettings = true;
    else
        m_showWaitDialog = false;
    if (!parameters->descriptor)
        return;
    KshDescriptor descriptor = nullptr;
    if (m_descriptorSuite->handleToDescriptor(parameters->descriptor, &descriptor) != 0)
        return;
    uint8_t hasKey = 0;
    int32_t length = 0;
    if (m_descriptorSuite->hasKey(descriptor, KSH_FILTER_SETTINGS_KEY, &hasKey) == 0 && hasKey
        && m_descriptorSuite->getDataLength(descriptor, KSH_FILTER_SETTINGS_KEY, &length) == 0 && length >= 1) {
        QByteArray bytes;
        if (length <= KsbFrameLimits::MaxByteBlock)
            bytes = QByteArray(length, Qt::Uninitialized);
        if (!bytes.isEmpty() && m_descriptorSuite->getData(descriptor, KSH_FILTER_SETTINGS_KEY, bytes.data()) == 0)
            m_settings = bytes;
        else
            m_result = kshOtherFailure;
    }
    m_descriptorSuite->release(descriptor);
}

void KsbFormatPlugin::fillImageInfo(ksb::PsImageInfo& info) const
{
    info.reset();
    info.setImagePathname(imagePathname());
    info.setTotwidth(0);
    info.setTotheight(0);
    info.setFiltwidth(0);
    info.setFiltheight(0);
    info.setHaveMask(false);
    info.setFilterCase(0);
    info.setHRes(72);
    info.setVRes(72);
    // 5 is "ProPhotoRGB".
    info.setColorSpace(5);
    info.setPlanes(3);
    info.setBitsPerChannel(16);
    info.setShowGui(m_showWaitDialog);
    info.setInAction(m_inAction);
    info.setSaveActionSettings(m_saveActionSettings);
}

bool KsbFormatPlugin::setupImage(bool initial)
{
    KshFormatRecord* r = m_formatRecord;
    if (!r)
        return false;
    if (initial) {
        r->imageMode = kshModeRGB48;
        r->depth = 16;
        r->planes = 3;
        r->imageHRes = 72 << 16;
        r->imageVRes = 72 << 16;
        r->loPlane = 0;
        r->hiPlane = 0;
        r->colBytes = 2;
        r->rowBytes = 0;
        r->planeBytes = 0;
        r->needTranspose = 0;
        r->pluginUsing32BitCoordinates = 1;
        return true;
    }
    const int32_t bits = m_imageInfo.bitsPerChannel();
    r->imageMode = bits == 8 ? kshModeRGB : bits == 32 ? kshModeRGB96 : kshModeRGB48;
    r->depth = int16_t(bits);
    r->planes = int16_t(m_imageInfo.planes());
    r->imageHRes = fixedOf(m_imageInfo.hRes());
    r->imageVRes = fixedOf(m_imageInfo.vRes());
    r->imageSize32 = KshPoint32{int32_t(std::min<uint32_t>(m_imageInfo.totheight(), INT32_MAX)),
                                int32_t(std::min<uint32_t>(m_imageInfo.totwidth(), INT32_MAX))};
    r->clearedOnDescribeA = 0;
    r->clearedOnDescribeB = 0;
    KsWriteLocker locker(&m_lock);
    m_told = ToldShape{r->depth, r->planes, r->imageSize32.h, r->imageSize32.v};
    return true;
}

void KsbFormatPlugin::takeImageInfo(const ksb::PsImageInfo& info)
{
    m_imageInfo = info;
    setupImage(false);
}

bool KsbFormatPlugin::chunkFits(const ksb::Pixmap& p, int16_t plane) const
{
    // Checked against what the host was told: the depth, planes and size
    // that the description put in its record.
    ToldShape told;
    {
        KsReadLocker locker(&m_lock);
        told = m_told;
    }
    if (!p.buffer() || p.width() < 1 || p.height() < 1 || p.left() < 0 || p.top() < 0)
        return false;
    if (int32_t(p.bitsPerChannel()) != told.depth || plane >= told.planes || told.width < 0 || told.height < 0)
        return false;
    if (uint64_t(p.left()) + p.width() > uint64_t(told.width) || uint64_t(p.top()) + p.height() > uint64_t(told.height))
        return false;
    const uint64_t needed = ksb::Pixmap::bytesFor(p.bitsPerChannel(), p.width(), p.height());
    return needed <= p.bufSize() && needed <= uint64_t(INT32_MAX);
}

bool KsbFormatPlugin::putImagePixels(int32_t channel, int32_t, int32_t, int32_t, int32_t, int32_t,
                                     const ksb::Pixmap& pixmap)
{
    // Pixels before the first DoneWithImage are dropped at once: ReadStart
    // is still waiting for that DoneWithImage.
    if (!m_transferStarted)
        return false;
    if (!m_firstPixelsSeen) {
        m_firstPixelsSeen = true;
        m_resume.acquire();
    }
    {
        KsReadLocker locker(&m_lock);
        if (m_failed || m_finished)
            return false;
    }
    const int16_t plane = channel == 2 ? 1 : channel == 3 ? 2 : 0;
    if (!chunkFits(pixmap, plane)) {
        qDebug() << "KsbFormatPlugin::putImagePixels: a chunk that does not fit the image was refused";
        KsWriteLocker locker(&m_lock);
        m_chunkRefused = true;
        return false;
    }
    const uint64_t bytes = ksb::Pixmap::bytesFor(pixmap.bitsPerChannel(), pixmap.width(), pixmap.height());
    if (int64_t(bytes) > m_bufferSize) {
        disposeBuffer();
        m_buffer = m_bufferSuite ? m_bufferSuite->allocate(int32_t(bytes)) : nullptr;
        if (!m_buffer) {
            m_result = kshNoMemory;
            KsWriteLocker locker(&m_lock);
            m_chunkRefused = true;
            return false;
        }
        m_bufferSize = int32_t(bytes);
    }
    std::memcpy(m_buffer, pixmap.buffer(), size_t(bytes));
    m_chunk.left = pixmap.left();
    m_chunk.top = pixmap.top();
    m_chunk.right = int32_t(pixmap.left() + int64_t(pixmap.width()));
    m_chunk.bottom = int32_t(pixmap.top() + int64_t(pixmap.height()));
    m_chunk.loPlane = plane;
    m_chunk.hiPlane = plane;
    m_chunk.colBytes = int16_t((pixmap.bitsPerChannel() + 7) / 8);
    m_chunk.rowBytes = int32_t(uint64_t(pixmap.bitsPerChannel()) * pixmap.width() / 8);
    m_chunk.data = m_buffer;
    {
        KsWriteLocker locker(&m_lock);
        m_chunkValid = true;
    }
    m_chunkReady.release();
    m_chunkTaken.acquire();
    return true;
}

void KsbFormatPlugin::putControlSettings(const QByteArray& bytes)
{
    m_settings = bytes;
    KshDescriptorParameters* parameters = m_formatRecord ? m_formatRecord->descriptorParameters : nullptr;
    if (bytes.isEmpty() || !parameters)
        return;
    const KshDescriptorSuite* suite = m_descriptorSuite;
    if (!suite) {
        m_result = kshOtherFailure;
        return;
    }
    if (parameters->descriptor) {
        KshDescriptor old = nullptr;
        if (suite->handleToDescriptor(parameters->descriptor, &old) != 0 || suite->release(old) != 0) {
            m_result = kshOtherFailure;
            return;
        }
    }
    KshDescriptor descriptor = nullptr;
    if (suite->make(&descriptor) != 0) {
        m_result = kshOtherFailure;
        return;
    }
    KshDescriptorHandle handle = nullptr;
    const bool stored = suite->putData(descriptor, KSH_FILTER_SETTINGS_KEY, int32_t(bytes.size()), bytes.constData()) == 0
                        && suite->asHandle(descriptor, &handle) == 0;
    suite->release(descriptor);
    if (!stored) {
        m_result = kshOtherFailure;
        return;
    }
    parameters->descriptor = handle;
    parameters->recordInfo = kshRecordNone;
}

void KsbFormatPlugin::putIccProfile(const QByteArray& bytes)
{
    if (bytes.isEmpty() || !m_handleSuite || !m_formatRecord)
        return;
    KshHandle handle = m_handleSuite->newHandle(int32_t(bytes.size()));
    if (!handle)
        return;
    char* address = nullptr;
    m_handleSuite->setLock(handle, 1, &address, nullptr);
    if (!address) {
        m_handleSuite->dispose(handle);
        return;
    }
    std::memcpy(address, bytes.constData(), size_t(bytes.size()));
    m_handleSuite->setLock(handle, 0, nullptr, nullptr);
    // A profile sent again replaces the one this read gave the record.
    if (m_iccHandle && m_formatRecord->iCCprofileData == m_iccHandle)
        m_handleSuite->dispose(m_iccHandle);
    m_iccHandle = handle;
    m_formatRecord->iCCprofileData = handle;
    m_formatRecord->iCCprofileSize = int32_t(bytes.size());
}

void KsbFormatPlugin::progress(int32_t done, int32_t total)
{
    if (m_formatRecord && m_formatRecord->progressProc)
        m_formatRecord->progressProc(done, total);
}

KshPlatformData* KsbFormatPlugin::platformData() const
{
    return m_formatRecord ? m_formatRecord->platformData : nullptr;
}
