#pragma once

#include <cstdint>

// The bridge's transaction ids; a frame carries one as int16. Every
// deliverable registers the same forms for 1 to 3 and 5 to 34; 0 and 4
// have names but no form.
enum KsbTID : int32_t {
    KsbTID_undef = 0,
    KsbTID_QString = 1,
    KsbTID_clientTypeQuery = 2,
    KsbTID_clientType = 3,
    KsbTID_showAbout = 4,
    KsbTID_setInitiateTranSeqMode = 5,
    KsbTID_resetInitiateTranSeqMode = 6,
    KsbTID_GetPsImageInfo = 7,
    KsbTID_PsImageInfo = 8,
    KsbTID_GetImagePathname = 9,
    KsbTID_ImagePathname = 10,
    KsbTID_GetImagePixels = 11,
    KsbTID_ImagePixels = 12,
    KsbTID_PutImagePixels = 13,
    KsbTID_GetMaskPixels = 14,
    KsbTID_MaskPixels = 15,
    KsbTID_GetControlSettings = 16,
    KsbTID_ControlSettings = 17,
    KsbTID_PutControlSettings = 18,
    KsbTID_DoneWithImage = 19,
    KsbTID_HideWindow = 20,
    KsbTID_GrabFocus = 21,
    KsbTID_RunCommand = 22,
    KsbTID_CancelImage = 23,
    KsbTID_PutPsImageInfo = 24,
    KsbTID_GetIccProfile = 25,
    KsbTID_IccProfile = 26,
    KsbTID_PutIccProfile = 27,
    KsbTID_GetExifData = 28,
    KsbTID_ExifData = 29,
    KsbTID_PutExifData = 30,
    KsbTID_GetXmpData = 31,
    KsbTID_XmpData = 32,
    KsbTID_PutXmpData = 33,
    KsbTID_ProgressUpdate = 34,
};

// The id's name, "Unknown" outside 0 to 34 (negative ids arrive as large
// unsigned values).
const char* ksbTidName(uint32_t id);
