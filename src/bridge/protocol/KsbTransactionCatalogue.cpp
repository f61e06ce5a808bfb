#include "bridge/protocol/KsbTransactionCatalogue.h"

#include "bridge/protocol/KsbTransactionRegistry.h"

namespace {

template <class Form>
void enter()
{
    auto* prototype = new Form;
    ksbRegisterTransaction(uint32_t(prototype->tid()), prototype);
}

} // namespace

void ksbRegisterSessionTransactions()
{
    enter<KsbTran_QString>();
    enter<KsbTran_clientTypeQuery>();
    enter<KsbTran_clientType>();
    enter<KsbTran_setInitiateTranSeqMode>();
    enter<KsbTran_resetInitiateTranSeqMode>();
}

void ksbRegisterPsTransactions()
{
    enter<KsbTran_GetPsImageInfo>();
    enter<KsbTran_PsImageInfo>();
    enter<KsbTran_PutPsImageInfo>();
    enter<KsbTran_GetImagePathname>();
    enter<KsbTran_ImagePathname>();
    enter<KsbTran_GetImagePixels>();
    enter<KsbTran_ImagePixels>();
    enter<KsbTran_PutImagePixels>();
    enter<KsbTran_ProgressUpdate>();
    enter<KsbTran_GetMaskPixels>();
    enter<KsbTran_MaskPixels>();
    enter<KsbTran_GetControlSettings>();
    enter<KsbTran_ControlSettings>();
    enter<KsbTran_PutControlSettings>();
    enter<KsbTran_GetIccProfile>();
    enter<KsbTran_IccProfile>();
    enter<KsbTran_PutIccProfile>();
    enter<KsbTran_GetExifData>();
    enter<KsbTran_ExifData>();
    enter<KsbTran_PutExifData>();
    enter<KsbTran_GetXmpData>();
    enter<KsbTran_XmpData>();
    enter<KsbTran_PutXmpData>();
    enter<KsbTran_DoneWithImage>();
    enter<KsbTran_CancelImage>();
    enter<KsbTran_HideWindow>();
    enter<KsbTran_GrabFocus>();
    enter<KsbTran_RunCommand>();
}
