#pragma once

#include "bridge/protocol/KsbTran.h"
#include "bridge/protocol/TD_byteblock.h"
#include "bridge/protocol/TD_clienttype.h"
#include "bridge/protocol/TD_getimagepixels.h"
#include "bridge/protocol/TD_getmaskpixels.h"
#include "bridge/protocol/TD_imageinfo.h"
#include "bridge/protocol/TD_imagepixels.h"
#include "bridge/protocol/TD_none.h"
#include "bridge/protocol/TD_progressupdate.h"
#include "bridge/protocol/TD_qstring.h"
#include "bridge/protocol/TD_qstringlist.h"

// The form of every registered id: its KsbTran instance with the payload
// class that travels with it. Ids 0 and 4 have no form.
using KsbTran_QString = KsbTran<KsbTID_QString, TD_qstring>;
using KsbTran_clientTypeQuery = KsbTran<KsbTID_clientTypeQuery, TD_none>;
using KsbTran_clientType = KsbTran<KsbTID_clientType, TD_clienttype>;
using KsbTran_setInitiateTranSeqMode = KsbTran<KsbTID_setInitiateTranSeqMode, TD_none>;
using KsbTran_resetInitiateTranSeqMode = KsbTran<KsbTID_resetInitiateTranSeqMode, TD_none>;
using KsbTran_GetPsImageInfo = KsbTran<KsbTID_GetPsImageInfo, TD_none>;
using KsbTran_PsImageInfo = KsbTran<KsbTID_PsImageInfo, TD_imageinfo>;
using KsbTran_GetImagePathname = KsbTran<KsbTID_GetImagePathname, TD_none>;
using KsbTran_ImagePathname = KsbTran<KsbTID_ImagePathname, TD_qstring>;
using KsbTran_GetImagePixels = KsbTran<KsbTID_GetImagePixels, TD_getimagepixels>;
using KsbTran_ImagePixels = KsbTran<KsbTID_ImagePixels, TD_imagepixels>;
using KsbTran_PutImagePixels = KsbTran<KsbTID_PutImagePixels, TD_imagepixels>;
using KsbTran_GetMaskPixels = KsbTran<KsbTID_GetMaskPixels, TD_getmaskpixels>;
using KsbTran_MaskPixels = KsbTran<KsbTID_MaskPixels, TD_imagepixels>;
using KsbTran_GetControlSettings = KsbTran<KsbTID_GetControlSettings, TD_none>;
using KsbTran_ControlSettings = KsbTran<KsbTID_ControlSettings, TD_controlsettings>;
using KsbTran_PutControlSettings = KsbTran<KsbTID_PutControlSettings, TD_controlsettings>;
using KsbTran_DoneWithImage = KsbTran<KsbTID_DoneWithImage, TD_none>;
using KsbTran_HideWindow = KsbTran<KsbTID_HideWindow, TD_none>;
using KsbTran_GrabFocus = KsbTran<KsbTID_GrabFocus, TD_none>;
using KsbTran_RunCommand = KsbTran<KsbTID_RunCommand, TD_qstringlist>;
using KsbTran_CancelImage = KsbTran<KsbTID_CancelImage, TD_none>;
using KsbTran_PutPsImageInfo = KsbTran<KsbTID_PutPsImageInfo, TD_imageinfo>;
using KsbTran_GetIccProfile = KsbTran<KsbTID_GetIccProfile, TD_none>;
using KsbTran_IccProfile = KsbTran<KsbTID_IccProfile, TD_iccprofile>;
using KsbTran_PutIccProfile = KsbTran<KsbTID_PutIccProfile, TD_iccprofile>;
using KsbTran_GetExifData = KsbTran<KsbTID_GetExifData, TD_none>;
using KsbTran_ExifData = KsbTran<KsbTID_ExifData, TD_exif>;
using KsbTran_PutExifData = KsbTran<KsbTID_PutExifData, TD_exif>;
using KsbTran_GetXmpData = KsbTran<KsbTID_GetXmpData, TD_none>;
using KsbTran_XmpData = KsbTran<KsbTID_XmpData, TD_xmp>;
using KsbTran_PutXmpData = KsbTran<KsbTID_PutXmpData, TD_xmp>;
using KsbTran_ProgressUpdate = KsbTran<KsbTID_ProgressUpdate, TD_progressupdate>;

// The two registration steps of ksbInitTransactions: ids 1, 2, 3, 5 and
// 6, then the Photoshop session's ids.
void ksbRegisterSessionTransactions();
void ksbRegisterPsTransactions();
