#pragma once

#include "bridge/protocol/KsbTransactionCatalogue.h"
#include "plugins/common/KsbTransactionProcessorBase.h"

class KsbFilterPlugin;

// The filter plug-in's answers to the main program during a session: the
// image description, pixels by level and rectangle, the selection mask,
// the ICC profile, EXIF, XMP and the stored settings; it writes back the
// rendered pixels and settings and ends the session. Every handler runs on
// the bridge thread, one transaction at a time, while the host's thread
// waits in Start.
//
// Requests from the peer are checked by the plug-in's image access before
// the host is called; a refused request is answered with error code 1 and
// no payload. A failure raised inside a handler is caught here: a request
// is then answered with error code 1, and nothing leaves the bridge
// thread.
class SvPsTransactionProcessor : public KsbTransactionProcessorBase
{
    Q_OBJECT

public:
    explicit SvPsTransactionProcessor(KsbFilterPlugin* plugin);
    ~SvPsTransactionProcessor() override;

    void dispatchTransaction(KsbTranSC channel, KsbTranPtr tran) override;

    virtual void onRunCommand(KsbTran_RunCommand* tran, KsbTranSC channel);
    virtual void onGrabFocus(KsbTran_GrabFocus* tran, KsbTranSC channel);
    virtual void onHideWindow(KsbTran_HideWindow* tran, KsbTranSC channel);
    virtual void onCancelImage(KsbTran_CancelImage* tran, KsbTranSC channel);
    virtual void onDoneWithImage(KsbTran_DoneWithImage* tran, KsbTranSC channel);
    virtual void onPutXmpData(KsbTran_PutXmpData* tran, KsbTranSC channel);
    virtual void onGetXmpData(KsbTran_GetXmpData* tran, KsbTranSC channel);
    virtual void onPutExifData(KsbTran_PutExifData* tran, KsbTranSC channel);
    virtual void onGetExifData(KsbTran_GetExifData* tran, KsbTranSC channel);
    virtual void onGetIccProfile(KsbTran_GetIccProfile* tran, KsbTranSC channel);
    virtual void onPutControlSettings(KsbTran_PutControlSettings* tran, KsbTranSC channel);
    virtual void onGetControlSettings(KsbTran_GetControlSettings* tran, KsbTranSC channel);
    virtual void onGetMaskPixels(KsbTran_GetMaskPixels* tran, KsbTranSC channel);
    virtual void onProgressUpdate(KsbTran_ProgressUpdate* tran, KsbTranSC channel);
    virtual void onPutImagePixels(KsbTran_PutImagePixels* tran, KsbTranSC channel);
    virtual void onGetImagePixels(KsbTran_GetImagePixels* tran, KsbTranSC channel);
    virtual void onGetImagePathname(KsbTran_GetImagePathname* tran, KsbTranSC channel);
    virtual void onGetPsImageInfo(KsbTran_GetPsImageInfo* tran, KsbTranSC channel);
    virtual void onClientTypeQuery(KsbTran_clientTypeQuery* tran, KsbTranSC channel);

private:
    // Runs the handler of the transaction's id; false for an id without one.
    bool handle(KsbTransaction* tran, KsbTranSC channel);
    // Sends the reply of the id: with the payload and error code 0 on
    // success, else error code 1 and no payload.
    void reply(KsbTranSC& channel, uint32_t id, bool ok, const ksb::TransArg* payload);
    // The reply id of a request, 0 for a transaction without an answer.
    static uint32_t replyIdOf(int32_t tid);
    void endSession(KsbTranSC& channel);

    KsbFilterPlugin* m_plugin;
};
