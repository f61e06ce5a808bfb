#include "plugins/filter/KsbFilterPlugin.h"

#include "bridge/protocol/KsbClientType.h"
#include "bridge/protocol/KsbFrameLimits.h"
#include "bridge/protocol/KsbSettings.h"
#include "plugins/common/KsBridgeTcpClientThread.h"
#include "plugins/common/KsbCancelWatch.h"
#include "plugins/common/KsbLauncher.h"
#include "plugins/common/KsbMessageBox.h"
#include "plugins/common/KsbWaitDialog.h"
#include "plugins/filter/SvPsTransactionProcessor.h"

#include <cstring>
#include <memory>

namespace {

// The session thread's end callbacks.
void endWaitOnFinish(void*)
{
    ksbEndWaitDialog();
}

void releasePermitOnFinish(void* plugin)
{
    static_cast<KsbFilterPlugin*>(plugin)->sessionSemaphore().release();
}

} // namespace

KsbFilterPlugin::KsbFilterPlugin(int16_t selector, KshFilterRecord* record, intptr_t* data, int16_t* result)
    : PsFilterIF(selector, record, data, result)
    , m_parameters(this)
{
}

KsbFilterPlugin::~KsbFilterPlugin() = default;

bool KsbFilterPlugin::setCall(int16_t selector, KshFilterRecord* record, intptr_t*, int16_t* result)
{
    // The suites and records of the run's first call stay in use; only the
    // record of this call's kind is replaced.
    m_selector = selector;
    if (selector == kshFilterAbout)
        m_aboutRecord = reinterpret_cast<KshAboutRecord*>(record);
    else
        m_filterRecord = record;
    m_resultPtr = result;
    if (m_resultPtr)
        *m_resultPtr = 0;
    return true;
}

bool KsbFilterPlugin::dispatch()
{
    // Suites the host did not give would be called below: the run stops
    // here with the result that the construction set.
    if (missingSuite()) {
        m_result = kshOtherFailure;
        return false;
    }
    if (m_selector != kshFilterAbout && (!m_filterRecord || !m_filterRecord->handleProcs)) {
        m_result = kshHostInsufficient;
        return false;
    }
    try {
        return dispatchSelector();
    } catch (...) {
        if (m_result == 0)
            m_result = kshOtherFailure;
        return false;
    }
}

void KsbFilterPlugin::onAbout()
{
    ksbShowMessage(ksbAboutText());
}

void KsbFilterPlugin::onParameters()
{
    m_parametersRan = true;
    if (!checkParameters(true)) {
        if (m_result == 0)
            m_result = kshBadParameters;
        return;
    }
    m_prepared = true;
}

void KsbFilterPlugin::onPrepare()
{
    if (checkParameters(false) || m_result != 0) {
        m_prepared = true;
        if (m_parameters.isValid())
            return;
    }
    m_result = kshBadParameters;
}

void KsbFilterPlugin::onStart()
{
    if (!m_prepared) {
        if (!m_parameters.isValid()) {
            m_result = kshBadParameters;
            return;
        }
        m_prepared = true;
    }
    readActionSettings();
    fillImageInfo(m_imageInfo, &m_parameters);
    while (m_sessionSemaphore.tryAcquire()) {
    }
    // The main program raises its own window here; there is no foreground
    // permission to give.
    if (!ksbLaunchMode(&m_result, "sv"))
        m_result = kshOtherFailure;
    if (m_result != 0)
        return;
    runSession();
}

void KsbFilterPlugin::runSession()
{
    auto thread = std::make_unique<KsBridgeTcpClientThread>(KsbClient_psfilt, false, false);
    auto processor = std::make_unique<SvPsTransactionProcessor>(this);
    if (!thread->connectToServer()) {
        m_result = kshOtherFailure;
        return;
    }
    const bool showGui = m_parameters.showGui;
    m_sessionEnded = false;
    thread->setStopWhenDisconnected(true);
    thread->setTransactionProcessor(processor.get());
    thread->setDeliverToProcessor(true);
    // The end callback is in place before the thread starts, so that a
    // session that ends at once still releases this thread.
    if (showGui) {
        ksbPrepareWaitDialog();
        thread->setFinishedCallback(endWaitOnFinish, nullptr);
    } else {
        thread->setFinishedCallback(releasePermitOnFinish, this);
    }
    thread->startOperation(QStringLiteral("running from Photoshop"));
    if (showGui) {
        KsbCancelWatch watch(platformData());
        ksbRunWaitDialog(thread.get(), &m_result);
    } else {
        m_sessionSemaphore.acquire();
    }
    thread->wait();
    // A session that the main program did not end lost its connection: the
    // image did not come back, and the host must not take the run as done.
    if (!m_sessionEnded && m_result == 0)
        m_result = kshOtherFailure;
}

void KsbFilterPlugin::releaseSessionWait()
{
    m_sessionEnded = true;
    if (m_parameters.showGui)
        ksbEndWaitDialog();
    else
        m_sessionSemaphore.release();
}

void KsbFilterPlugin::readActionSettings()
{
    m_parameters.settings.clear();
    m_parameters.showGui = true;
    m_parameters.saveActionSettings = false;
    m_parameters.inAction = !m_parametersRan;
    KshDescriptorParameters* parameters = m_filterRecord->descriptorParameters;
    if (!parameters)
        return;
    if (parameters->playInfo == kshPlayDialogDisplay)
        m_parameters.saveActionSettings = true;
    else
        m_parameters.showGui = false;
    if (!parameters->descriptor || !m_descriptorSuite)
        return;
    KshDescriptor descriptor = nullptr;
    if (m_descriptorSuite->handleToDescriptor(parameters->descriptor, &descriptor) != 0)
        return;
    uint8_t hasKey = 0;
    int32_t length = 0;
    if (m_descriptorSuite->hasKey(descriptor, KSH_FILTER_SETTINGS_KEY, &hasKey) == 0 && hasKey
        && m_descriptorSuite->getDataLength(descriptor, KSH_FILTER_SETTINGS_KEY, &length) == 0 && length >= 1) {
        if (length > KsbFrameLimits::MaxByteBlock) {
            m_result = kshOtherFailure;
        } else {
            QByteArray bytes(length, Qt::Uninitialized);
            if (m_descriptorSuite->getData(descriptor, KSH_FILTER_SETTINGS_KEY, bytes.data()) == 0)
                m_parameters.settings = bytes;
            else
                m_result = kshOtherFailure;
        }
    }
    m_descriptorSuite->release(descriptor);
}

void KsbFilterPlugin::onContinue()
{
    setInRect(0, 0, 0, 0);
    setOutRect(0, 0, 0, 0);
    setMaskRect(0, 0, 0, 0);
}

void KsbFilterPlugin::onFinish()
{
    if (!saveParameters() && m_result == 0)
        m_result = kshOtherFailure;
}

bool KsbFilterPlugin::getControlSettings(ksb::SvControlSettings& settings)
{
    settings.resize(int32_t(m_parameters.settings.size()), m_parameters.settings.constData());
    return true;
}

bool KsbFilterPlugin::putControlSettings(ksb::SvControlSettings settings)
{
    if (settings.byteCount() <= 0 || !settings.data())
        return true;
    m_parameters.markValid();
    m_parameters.settings = QByteArray(reinterpret_cast<const char*>(settings.data()), settings.byteCount());
    m_parameters.writeToDescriptor(m_filterRecord);
    return true;
}

bool KsbFilterPlugin::checkParameters(bool)
{
    m_parameters.markValid();
    return true;
}

bool KsbFilterPlugin::saveParameters()
{
    if (m_parameters.settings.isEmpty())
        return true;
    return m_parameters.writeToDescriptor(m_filterRecord);
}

bool KsbFilterPlugin::getIccProfile(ksb::SvICCprofile& profile)
{
    if (!m_filterRecord || !m_filterRecord->iCCprofileData || m_filterRecord->iCCprofileSize < 1 || !m_handleSuite)
        return false;
    KshHandle handle = m_filterRecord->iCCprofileData;
    const int32_t size = m_filterRecord->iCCprofileSize;
    // The size must fit the handle that holds the bytes.
    if (size > m_handleSuite->getSize(handle) || size > KsbFrameLimits::MaxByteBlock)
        return false;
    char* address = nullptr;
    uint8_t oldLock = 0;
    m_handleSuite->setLock(handle, 1, &address, &oldLock);
    if (!address)
        return false;
    profile.resize(size, address);
    m_handleSuite->setLock(handle, oldLock, nullptr, nullptr);
    return true;
}

KshPlatformData* KsbFilterPlugin::platformData() const
{
    return m_filterRecord ? m_filterRecord->platformData : nullptr;
}
