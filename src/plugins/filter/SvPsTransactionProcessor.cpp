#include "plugins/filter/SvPsTransactionProcessor.h"

#include "bridge/protocol/KsbClientType.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "plugins/filter/KsbFilterPlugin.h"

#include <QDebug>

SvPsTransactionProcessor::SvPsTransactionProcessor(KsbFilterPlugin* plugin)
    : m_plugin(plugin)
{
}

SvPsTransactionProcessor::~SvPsTransactionProcessor() = default;

void SvPsTransactionProcessor::dispatchTransaction(KsbTranSC channel, KsbTranPtr tran)
{
    KsbTransaction* t = tran.transaction();
    if (!t)
        return;
    try {
        handle(t, channel);
    } catch (...) {
        qDebug() << "SvPsTransactionProcessor::dispatchTransaction: a handler failed for" << t->tid();
        const uint32_t replyId = replyIdOf(t->tid());
        if (replyId != 0) {
            try {
                reply(channel, replyId, false, nullptr);
            } catch (...) {
                qDebug() << "SvPsTransactionProcessor::dispatchTransaction: the failure could not be answered";
            }
        }
    }
}

bool SvPsTransactionProcessor::handle(KsbTransaction* t, KsbTranSC channel)
{
    switch (t->tid()) {
    case KsbTID_RunCommand:
        onRunCommand(static_cast<KsbTran_RunCommand*>(t), channel);
        return true;
    case KsbTID_GrabFocus:
        onGrabFocus(static_cast<KsbTran_GrabFocus*>(t), channel);
        return true;
    case KsbTID_HideWindow:
        onHideWindow(static_cast<KsbTran_HideWindow*>(t), channel);
        return true;
    case KsbTID_CancelImage:
        onCancelImage(static_cast<KsbTran_CancelImage*>(t), channel);
        return true;
    case KsbTID_DoneWithImage:
        onDoneWithImage(static_cast<KsbTran_DoneWithImage*>(t), channel);
        return true;
    case KsbTID_PutXmpData:
        onPutXmpData(static_cast<KsbTran_PutXmpData*>(t), channel);
        return true;
    case KsbTID_GetXmpData:
        onGetXmpData(static_cast<KsbTran_GetXmpData*>(t), channel);
        return true;
    case KsbTID_PutExifData:
        onPutExifData(static_cast<KsbTran_PutExifData*>(t), channel);
        return true;
    case KsbTID_GetExifData:
        onGetExifData(static_cast<KsbTran_GetExifData*>(t), channel);
        return true;
    case KsbTID_GetIccProfile:
        onGetIccProfile(static_cast<KsbTran_GetIccProfile*>(t), channel);
        return true;
    case KsbTID_PutControlSettings:
        onPutControlSettings(static_cast<KsbTran_PutControlSettings*>(t), channel);
        return true;
    case KsbTID_GetControlSettings:
        onGetControlSettings(static_cast<KsbTran_GetControlSettings*>(t), channel);
        return true;
    case KsbTID_GetMaskPixels:
        onGetMaskPixels(static_cast<KsbTran_GetMaskPixels*>(t), channel);
        return true;
    case KsbTID_ProgressUpdate:
        onProgressUpdate(static_cast<KsbTran_ProgressUpdate*>(t), channel);
        return true;
    case KsbTID_PutImagePixels:
        onPutImagePixels(static_cast<KsbTran_PutImagePixels*>(t), channel);
        return true;
    case KsbTID_GetImagePixels:
        onGetImagePixels(static_cast<KsbTran_GetImagePixels*>(t), channel);
        return true;
    case KsbTID_GetImagePathname:
        onGetImagePathname(static_cast<KsbTran_GetImagePathname*>(t), channel);
        return true;
    case KsbTID_GetPsImageInfo:
        onGetPsImageInfo(static_cast<KsbTran_GetPsImageInfo*>(t), channel);
        return true;
    case KsbTID_clientTypeQuery:
        onClientTypeQuery(static_cast<KsbTran_clientTypeQuery*>(t), channel);
        return true;
    default:
        return false;
    }
}

uint32_t SvPsTransactionProcessor::replyIdOf(int32_t tid)
{
    switch (tid) {
    case KsbTID_clientTypeQuery:
        return KsbTID_clientType;
    case KsbTID_GetPsImageInfo:
        return KsbTID_PsImageInfo;
    case KsbTID_GetImagePathname:
        return KsbTID_ImagePathname;
    case KsbTID_GetImagePixels:
        return KsbTID_ImagePixels;
    case KsbTID_GetMaskPixels:
        return KsbTID_MaskPixels;
    case KsbTID_GetControlSettings:
        return KsbTID_ControlSettings;
    case KsbTID_GetIccProfile:
        return KsbTID_IccProfile;
    case KsbTID_GetExifData:
        return KsbTID_ExifData;
    case KsbTID_GetXmpData:
        return KsbTID_XmpData;
    default:
        return 0;
    }
}

void SvPsTransactionProcessor::reply(KsbTranSC& channel, uint32_t id, bool ok, const ksb::TransArg* payload)
{
    KsbTranPtr answer = ksbCreateTransaction(id, nullptr, ok ? payload : nullptr);
    if (!answer.transaction())
        return;
    answer.transaction()->setErrCode(ok ? 0 : 1);
    channel.send(answer);
}

void SvPsTransactionProcessor::endSession(KsbTranSC& channel)
{
    channel.shutdown();
    if (m_plugin)
        m_plugin->releaseSessionWait();
}

void SvPsTransactionProcessor::onRunCommand(KsbTran_RunCommand* tran, KsbTranSC channel)
{
    // A list without a text is no command.
    const QStringList list = tran->payload()->list();
    if (!list.isEmpty() && list.first() == QLatin1String("psFilterDone"))
        endSession(channel);
}

void SvPsTransactionProcessor::onGrabFocus(KsbTran_GrabFocus*, KsbTranSC) {}

void SvPsTransactionProcessor::onHideWindow(KsbTran_HideWindow*, KsbTranSC) {}

void SvPsTransactionProcessor::onCancelImage(KsbTran_CancelImage*, KsbTranSC channel)
{
    if (m_plugin)
        m_plugin->setResult(kshUserCancelled);
    endSession(channel);
}

void SvPsTransactionProcessor::onDoneWithImage(KsbTran_DoneWithImage*, KsbTranSC channel)
{
    endSession(channel);
}

void SvPsTransactionProcessor::onPutXmpData(KsbTran_PutXmpData* tran, KsbTranSC)
{
    if (m_plugin)
        m_plugin->putXmpData(tran->payload()->block());
}

void SvPsTransactionProcessor::onGetXmpData(KsbTran_GetXmpData*, KsbTranSC channel)
{
    ksb::SvXmpData xmp;
    const bool ok = m_plugin && m_plugin->getXmpData(xmp);
    TD_xmp payload(xmp);
    reply(channel, KsbTID_XmpData, ok, &payload);
}

void SvPsTransactionProcessor::onPutExifData(KsbTran_PutExifData* tran, KsbTranSC)
{
    if (m_plugin)
        m_plugin->putExifData(tran->payload()->block());
}

void SvPsTransactionProcessor::onGetExifData(KsbTran_GetExifData*, KsbTranSC channel)
{
    ksb::SvExifData exif;
    const bool ok = m_plugin && m_plugin->getExifData(exif);
    TD_exif payload(exif);
    reply(channel, KsbTID_ExifData, ok, &payload);
}

void SvPsTransactionProcessor::onGetIccProfile(KsbTran_GetIccProfile*, KsbTranSC channel)
{
    ksb::SvICCprofile profile;
    const bool ok = m_plugin && m_plugin->getIccProfile(profile);
    TD_iccprofile payload(profile);
    reply(channel, KsbTID_IccProfile, ok, &payload);
}

void SvPsTransactionProcessor::onPutControlSettings(KsbTran_PutControlSettings* tran, KsbTranSC)
{
    if (m_plugin)
        m_plugin->putControlSettings(tran->payload()->block());
}

void SvPsTransactionProcessor::onGetControlSettings(KsbTran_GetControlSettings*, KsbTranSC channel)
{
    ksb::SvControlSettings settings;
    const bool ok = m_plugin && m_plugin->getControlSettings(settings);
    TD_controlsettings payload(settings);
    reply(channel, KsbTID_ControlSettings, ok, &payload);
}

void SvPsTransactionProcessor::onGetMaskPixels(KsbTran_GetMaskPixels* tran, KsbTranSC channel)
{
    const TD_getmaskpixels* r = tran->payload();
    ksb::Pixmap pixmap;
    const bool ok = m_plugin && m_plugin->readMaskPixels(r->left(), r->top(), r->right(), r->bottom(), pixmap);
    TD_imagepixels payload(pixmap);
    reply(channel, KsbTID_MaskPixels, ok, &payload);
}

void SvPsTransactionProcessor::onProgressUpdate(KsbTran_ProgressUpdate* tran, KsbTranSC)
{
    KshFilterRecord* record = m_plugin ? m_plugin->filterRecord() : nullptr;
    if (record && record->progressProc)
        record->progressProc(tran->payload()->doneAmount(), tran->payload()->totalAmount());
}

void SvPsTransactionProcessor::onPutImagePixels(KsbTran_PutImagePixels* tran, KsbTranSC)
{
    const ksb::Pixmap pixmap = tran->payload()->pixmap();
    if (!m_plugin || !pixmap.buffer() || pixmap.bufSize() == 0)
        return;
    // The rectangle is the pixmap's; one that does not fit 32 bits is
    // outside every document.
    const int64_t right = int64_t(pixmap.left()) + pixmap.width();
    const int64_t bottom = int64_t(pixmap.top()) + pixmap.height();
    if (right > INT32_MAX || bottom > INT32_MAX)
        return;
    m_plugin->writeImagePixels(pixmap.channelType(), pixmap.pyramidLev() & 0xFF, pixmap.left(), pixmap.top(),
                               int32_t(right), int32_t(bottom), pixmap);
}

void SvPsTransactionProcessor::onGetImagePixels(KsbTran_GetImagePixels* tran, KsbTranSC channel)
{
    const TD_getimagepixels* r = tran->payload();
    ksb::Pixmap pixmap;
    const bool ok = m_plugin
                    && m_plugin->readImagePixels(r->channelType(), r->pyramidLev(), r->left(), r->top(), r->right(),
                                                 r->bottom(), pixmap);
    TD_imagepixels payload(pixmap);
    reply(channel, KsbTID_ImagePixels, ok, &payload);
}

void SvPsTransactionProcessor::onGetImagePathname(KsbTran_GetImagePathname*, KsbTranSC channel)
{
    TD_qstring payload(m_plugin ? m_plugin->imagePathname() : QString());
    reply(channel, KsbTID_ImagePathname, true, &payload);
}

void SvPsTransactionProcessor::onGetPsImageInfo(KsbTran_GetPsImageInfo*, KsbTranSC channel)
{
    ksb::PsImageInfo info;
    if (m_plugin)
        m_plugin->fillImageInfo(info, &m_plugin->parameterBlock());
    TD_imageinfo payload(info);
    reply(channel, KsbTID_PsImageInfo, true, &payload);
}

void SvPsTransactionProcessor::onClientTypeQuery(KsbTran_clientTypeQuery*, KsbTranSC channel)
{
    TD_clienttype payload;
    payload.setClientType(KsbClient_psfilt);
    reply(channel, KsbTID_clientType, true, &payload);
}
