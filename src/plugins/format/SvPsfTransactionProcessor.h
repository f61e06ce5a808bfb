#pragma once

#include "bridge/protocol/KsbTransactionCatalogue.h"
#include "plugins/common/KsbTransactionProcessorBase.h"

class KsbFormatPlugin;

// The format plug-in's side of a file exchange: it answers the main
// program's requests (client type, the description to open, the path,
// the stored settings, EXIF and XMP) and takes what the main program
// sends back (the description of the developed image, its pixels chunk
// by chunk, the settings, ICC profile, EXIF and XMP) into the plug-in
// object. Every handler runs on the bridge thread, one transaction at a
// time. A failure raised inside a handler is caught here: a request is
// then answered with error code 1, any other transaction ends the
// exchange as a lost connection would; nothing leaves the bridge thread.
class SvPsfTransactionProcessor : public KsbTransactionProcessorBase
{
    Q_OBJECT

public:
    explicit SvPsfTransactionProcessor(KsbFormatPlugin* plugin);
    ~SvPsfTransactionProcessor() override;

    void dispatchTransaction(KsbTranSC channel, KsbTranPtr tran) override;

    virtual void onPutXmpData(KsbTran_PutXmpData* tran, KsbTranSC channel);
    virtual void onGetXmpData(KsbTran_GetXmpData* tran, KsbTranSC channel);
    virtual void onPutExifData(KsbTran_PutExifData* tran, KsbTranSC channel);
    virtual void onGetExifData(KsbTran_GetExifData* tran, KsbTranSC channel);
    virtual void onPutIccProfile(KsbTran_PutIccProfile* tran, KsbTranSC channel);
    virtual void onRunCommand(KsbTran_RunCommand* tran, KsbTranSC channel);
    virtual void onGrabFocus(KsbTran_GrabFocus* tran, KsbTranSC channel);
    virtual void onHideWindow(KsbTran_HideWindow* tran, KsbTranSC channel);
    virtual void onCancelImage(KsbTran_CancelImage* tran, KsbTranSC channel);
    virtual void onDoneWithImage(KsbTran_DoneWithImage* tran, KsbTranSC channel);
    virtual void onPutControlSettings(KsbTran_PutControlSettings* tran, KsbTranSC channel);
    virtual void onGetControlSettings(KsbTran_GetControlSettings* tran, KsbTranSC channel);
    virtual void onProgressUpdate(KsbTran_ProgressUpdate* tran, KsbTranSC channel);
    virtual void onPutImagePixels(KsbTran_PutImagePixels* tran, KsbTranSC channel);
    virtual void onGetImagePathname(KsbTran_GetImagePathname* tran, KsbTranSC channel);
    virtual void onPutPsImageInfo(KsbTran_PutPsImageInfo* tran, KsbTranSC channel);
    virtual void onGetPsImageInfo(KsbTran_GetPsImageInfo* tran, KsbTranSC channel);
    virtual void onClientTypeQuery(KsbTran_clientTypeQuery* tran, KsbTranSC channel);

private:
    void handle(KsbTransaction* tran, KsbTranSC channel);
    // Sends the reply of the id: with the payload and error code 0 on
    // success, else error code 1 and no payload.
    void reply(KsbTranSC& channel, uint32_t id, bool ok, const ksb::TransArg* payload);
    static uint32_t replyIdOf(int32_t tid);
    // Ends the exchange before or instead of the transfer.
    void endExchange(KsbTranSC& channel);

    KsbFormatPlugin* m_plugin;
};
