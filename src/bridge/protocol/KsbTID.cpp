/*
 * Maps a transaction id to the name of its enumerator through a table indexed by the id;
 * KsbTran::describe puts the result in its text.
 */
#include "bridge/protocol/KsbTID.h"

const char* ksbTidName(uint32_t id)
{
    // The position is the id, so the order must follow the KsbTID enum without gaps. A missing
    // comma would join two names and shift the later ones by one.
    static const char* const names[] = {
        "KsbTID_undef",
        "KsbTID_QString",
        "KsbTID_clientTypeQuery",
        "KsbTID_clientType",
        "KsbTID_showAbout",
        "KsbTID_setInitiateTranSeqMode",
        "KsbTID_resetInitiateTranSeqMode",
        "KsbTID_GetPsImageInfo",
        "KsbTID_PsImageInfo",
        "KsbTID_GetImagePathname",
        "KsbTID_ImagePathname",
        "KsbTID_GetImagePixels",
        "KsbTID_ImagePixels",
        "KsbTID_PutImagePixels",
        "KsbTID_GetMaskPixels",
        "KsbTID_MaskPixels",
        "KsbTID_GetControlSettings",
        "KsbTID_ControlSettings",
        "KsbTID_PutControlSettings",
        "KsbTID_DoneWithImage",
        "KsbTID_HideWindow",
        "KsbTID_GrabFocus",
        "KsbTID_RunCommand",
        "KsbTID_CancelImage",
        "KsbTID_PutPsImageInfo",
        "KsbTID_GetIccProfile",
        "KsbTID_IccProfile",
        "KsbTID_PutIccProfile",
        "KsbTID_GetExifData",
        "KsbTID_ExifData",
        "KsbTID_PutExifData",
        "KsbTID_GetXmpData",
        "KsbTID_XmpData",
        "KsbTID_PutXmpData",
        "KsbTID_ProgressUpdate",
    };
    // The bound comes from the table itself: 34 gives "KsbTID_ProgressUpdate", 35 gives "Unknown".
    return id < sizeof(names) / sizeof(names[0]) ? names[id] : "Unknown";
}
