/*
 * Turns each transaction that reaches the bridge thread into one call on the plug-in object, and
 * turns the answers to requests into reply transactions on the same channel. dispatchTransaction
 * guards the call, handle picks the handler by transaction id, and the handler unpacks the payload
 * or builds one for reply. The processor keeps no exchange state of its own: whether the transfer
 * has started is asked of the plug-in, and that answer decides how a cancel, a done command or a
 * DoneWithImage ends the exchange.
 */
#include "plugins/format/SvPsfTransactionProcessor.h"

#include "bridge/protocol/KsbClientType.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "plugins/format/KsbFormatPlugin.h"

#include <QDebug>

namespace {

// Copies the block into a byte array of its own, so the result stays valid after the transaction
// is gone. The length is checked first because QByteArray takes a negative one as a request to
// look for a terminating zero.
template <class Block>
QByteArray bytesOf(const Block& block)
{
    if (block.byteCount() <= 0 || !block.data())
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(block.data()), block.byteCount());
}

} // namespace

// The plug-in is borrowed, not owned: the destructor leaves it alone, so it has to outlive this
// object.
SvPsfTransactionProcessor::SvPsfTransactionProcessor(KsbFormatPlugin* plugin)
    : m_plugin(plugin)
{
}

SvPsfTransactionProcessor::~SvPsfTransactionProcessor() = default;

void SvPsfTransactionProcessor::dispatchTransaction(KsbTranSC channel, KsbTranPtr tran)
{
    KsbTransaction* t = tran.transaction();
    if (!t || !m_plugin)
        return;
    try {
        handle(t, channel);
    } catch (...) {
        qDebug() << "SvPsfTransactionProcessor::dispatchTransaction: a handler failed for" << t->tid();
        try {
            const uint32_t replyId = replyIdOf(t->tid());
            // A request gets its failure as a reply of the type it asked for. The others have no
            // reply that could carry an error, so closing the channel is the only signal left.
            if (replyId != 0)
                reply(channel, replyId, false, nullptr);
            else
                channel.shutdown();
        } catch (...) {
            // Building or sending the error reply can throw as well; without this inner catch that
            // exception would leave the handler.
            channel.shutdown();
        }
    }
}

void SvPsfTransactionProcessor::handle(KsbTransaction* t, KsbTranSC channel)
{
    // The casts are unchecked and rely on the id naming the concrete transaction class, so a new
    // case must pair the two correctly. An id that is not listed is dropped without a reply.
    switch (t->tid()) {
    case KsbTID_PutXmpData: onPutXmpData(static_cast<KsbTran_PutXmpData*>(t), channel); break;
    case KsbTID_GetXmpData: onGetXmpData(static_cast<KsbTran_GetXmpData*>(t), channel); break;
    case KsbTID_PutExifData: onPutExifData(static_cast<KsbTran_PutExifData*>(t), channel); break;
    case KsbTID_GetExifData: onGetExifData(static_cast<KsbTran_GetExifData*>(t), channel); break;
    case KsbTID_PutIccProfile: onPutIccProfile(static_cast<KsbTran_PutIccProfile*>(t), channel); break;
    case KsbTID_RunCommand: onRunCommand(static_cast<KsbTran_RunCommand*>(t), channel); break;
    case KsbTID_GrabFocus: onGrabFocus(static_cast<KsbTran_GrabFocus*>(t), channel); break;
    case KsbTID_HideWindow: onHideWindow(static_cast<KsbTran_HideWindow*>(t), channel); break;
    case KsbTID_CancelImage: onCancelImage(static_cast<KsbTran_CancelImage*>(t), channel); break;
    case KsbTID_DoneWithImage: onDoneWithImage(static_cast<KsbTran_DoneWithImage*>(t), channel); break;
    case KsbTID_PutControlSettings:
        onPutControlSettings(static_cast<KsbTran_PutControlSettings*>(t), channel);
        break;
    case KsbTID_GetControlSettings:
        onGetControlSettings(static_cast<KsbTran_GetControlSettings*>(t), channel);
        break;
    case KsbTID_ProgressUpdate: onProgressUpdate(static_cast<KsbTran_ProgressUpdate*>(t), channel); break;
    case KsbTID_PutImagePixels: onPutImagePixels(static_cast<KsbTran_PutImagePixels*>(t), channel); break;
    case KsbTID_GetImagePathname: onGetImagePathname(static_cast<KsbTran_GetImagePathname*>(t), channel); break;
    case KsbTID_PutPsImageInfo: onPutPsImageInfo(static_cast<KsbTran_PutPsImageInfo*>(t), channel); break;
    case KsbTID_GetPsImageInfo: onGetPsImageInfo(static_cast<KsbTran_GetPsImageInfo*>(t), channel); break;
    case KsbTID_clientTypeQuery: onClientTypeQuery(static_cast<KsbTran_clientTypeQuery*>(t), channel); break;
    default: break;
    }
}

// Must agree with the ids the request handlers pass to reply. A new request missing here would
// have its channel closed on a failure instead of getting error code 1; 0 means that no reply
// exists.
uint32_t SvPsfTransactionProcessor::replyIdOf(int32_t tid)
{
    switch (tid) {
    case KsbTID_clientTypeQuery: return KsbTID_clientType;
    case KsbTID_GetPsImageInfo: return KsbTID_PsImageInfo;
    case KsbTID_GetImagePathname: return KsbTID_ImagePathname;
    case KsbTID_GetControlSettings: return KsbTID_ControlSettings;
    case KsbTID_GetExifData: return KsbTID_ExifData;
    case KsbTID_GetXmpData: return KsbTID_XmpData;
    default: return 0;
    }
}

void SvPsfTransactionProcessor::reply(KsbTranSC& channel, uint32_t id, bool ok, const ksb::TransArg* payload)
{
    KsbTranPtr answer = ksbCreateTransaction(id, nullptr, ok ? payload : nullptr);
    if (!answer.transaction())
        return;
    answer.transaction()->setErrCode(ok ? 0 : 1);
    channel.send(answer);
}

void SvPsfTransactionProcessor::endExchange(KsbTranSC& channel)
{
    channel.shutdown();
    // Once the transfer has started, the wait for the user's work is already over, so only the
    // channel is closed.
    if (!m_plugin->transferStarted())
        m_plugin->endWait();
}

void SvPsfTransactionProcessor::onPutXmpData(KsbTran_PutXmpData* tran, KsbTranSC)
{
    m_plugin->putXmpData(tran->payload()->block());
}

void SvPsfTransactionProcessor::onGetXmpData(KsbTran_GetXmpData*, KsbTranSC channel)
{
    // When the plug-in has no data to give, the payload is still built, but reply leaves it out
    // and sends error code 1.
    ksb::SvXmpData xmp;
    const bool ok = m_plugin->getXmpData(xmp);
    TD_xmp payload(xmp);
    reply(channel, KsbTID_XmpData, ok, &payload);
}

void SvPsfTransactionProcessor::onPutExifData(KsbTran_PutExifData* tran, KsbTranSC)
{
    m_plugin->putExifData(tran->payload()->block());
}

void SvPsfTransactionProcessor::onGetExifData(KsbTran_GetExifData*, KsbTranSC channel)
{
    ksb::SvExifData exif;
    const bool ok = m_plugin->getExifData(exif);
    TD_exif payload(exif);
    reply(channel, KsbTID_ExifData, ok, &payload);
}

void SvPsfTransactionProcessor::onPutIccProfile(KsbTran_PutIccProfile* tran, KsbTranSC)
{
    m_plugin->putIccProfile(bytesOf(tran->payload()->block()));
}

void SvPsfTransactionProcessor::onRunCommand(KsbTran_RunCommand* tran, KsbTranSC channel)
{
    // A list without a text is no command.
    const QStringList list = tran->payload()->list();
    // Other commands are ignored. Unlike a cancel, this one leaves the plug-in's result as it is.
    if (!list.isEmpty() && list.first() == QLatin1String("psFilterDone"))
        endExchange(channel);
}

void SvPsfTransactionProcessor::onGrabFocus(KsbTran_GrabFocus*, KsbTranSC) {}

void SvPsfTransactionProcessor::onHideWindow(KsbTran_HideWindow*, KsbTranSC) {}

void SvPsfTransactionProcessor::onCancelImage(KsbTran_CancelImage*, KsbTranSC channel)
{
    // The result is set before the wait ends, so the host's thread finds it there when it goes on.
    m_plugin->setResult(kshUserCancelled);
    endExchange(channel);
}

void SvPsfTransactionProcessor::onDoneWithImage(KsbTran_DoneWithImage*, KsbTranSC channel)
{
    // Read before doneWithImage, which may change the flag. On the first DoneWithImage it is false
    // and the channel stays open for the pixels; on the closing one it is true and the channel is
    // shut down.
    const bool closing = m_plugin->transferStarted();
    m_plugin->doneWithImage();
    if (closing)
        channel.shutdown();
}

void SvPsfTransactionProcessor::onPutControlSettings(KsbTran_PutControlSettings* tran, KsbTranSC)
{
    m_plugin->putControlSettings(bytesOf(tran->payload()->block()));
}

void SvPsfTransactionProcessor::onGetControlSettings(KsbTran_GetControlSettings*, KsbTranSC channel)
{
    // Empty settings are still a successful answer, with a block of length 0.
    const QByteArray bytes = m_plugin->controlSettings();
    ksb::SvControlSettings settings;
    settings.resize(int32_t(bytes.size()), bytes.constData());
    TD_controlsettings payload(settings);
    reply(channel, KsbTID_ControlSettings, true, &payload);
}

void SvPsfTransactionProcessor::onProgressUpdate(KsbTran_ProgressUpdate* tran, KsbTranSC)
{
    m_plugin->progress(tran->payload()->doneAmount(), tran->payload()->totalAmount());
}

void SvPsfTransactionProcessor::onPutImagePixels(KsbTran_PutImagePixels* tran, KsbTranSC)
{
    const ksb::Pixmap pixmap = tran->payload()->pixmap();
    // The edges are summed in 64 bits and capped, as the 32-bit sum could overflow: left
    // 2147483000 plus width 1000 gives 2147484000, which is passed on as 2147483647.
    const int64_t right = int64_t(pixmap.left()) + pixmap.width();
    const int64_t bottom = int64_t(pixmap.top()) + pixmap.height();
    m_plugin->putImagePixels(pixmap.channelType(), pixmap.pyramidLev(), pixmap.left(), pixmap.top(),
                             int32_t(std::min<int64_t>(right, INT32_MAX)), int32_t(std::min<int64_t>(bottom, INT32_MAX)),
                             pixmap);
}

void SvPsfTransactionProcessor::onGetImagePathname(KsbTran_GetImagePathname*, KsbTranSC channel)
{
    TD_qstring payload(m_plugin->imagePathname());
    reply(channel, KsbTID_ImagePathname, true, &payload);
}

void SvPsfTransactionProcessor::onPutPsImageInfo(KsbTran_PutPsImageInfo* tran, KsbTranSC)
{
    // A description that carries an error or is empty is ignored, so the plug-in keeps the one it
    // has.
    if (tran->errCode() == 0 && !tran->payload()->isEmpty())
        m_plugin->takeImageInfo(tran->payload()->info());
}

void SvPsfTransactionProcessor::onGetPsImageInfo(KsbTran_GetPsImageInfo*, KsbTranSC channel)
{
    ksb::PsImageInfo info;
    m_plugin->fillImageInfo(info);
    TD_imageinfo payload(info);
    reply(channel, KsbTID_PsImageInfo, true, &payload);
}

void SvPsfTransactionProcessor::onClientTypeQuery(KsbTran_clientTypeQuery*, KsbTranSC channel)
{
    TD_clienttype payload;
    payload.setClientType(KsbClient_psfile);
    reply(channel, KsbTID_clientType, true, &payload);
}
