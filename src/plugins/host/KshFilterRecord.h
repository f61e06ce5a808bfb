#pragma once

// The records of the filter entry: the about record of the About selector
// and the filter record of every other one, with the big-document record
// and the description of the document that the filter record points to.

#include "plugins/host/KshPlatform.h"
#include "plugins/host/KshSuites.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KshAboutRecord
{
    KshPlatformData* platformData;
    KshBasicSuite* sSPBasic;
} KshAboutRecord;

// How a recorded action plays back (playInfo) and how the host records
// the run (recordInfo).
enum KshPlayInfo
{
    kshPlayDontDisplay = 0,
    kshPlayDialogDisplay = 1,
    kshPlayDialogSilent = 2
};

enum KshRecordInfo
{
    kshRecordOptional = 0,
    kshRecordRequired = 1,
    kshRecordNone = 2
};

typedef struct KshDescriptorParameters
{
    int16_t descriptorParametersVersion;
    int16_t playInfo;
    int16_t recordInfo;
    // The settings of the action: a handle the host keeps, or null.
    KshDescriptorHandle descriptor;
} KshDescriptorParameters;

// The descriptor key under which the filter keeps its settings.
#define KSH_FILTER_SETTINGS_KEY KSH_FOURCC('s', 'v', 'W', 'F')

// Coordinates beyond 16 bits. The plug-in sets
// pluginUsing32BitCoordinates; the host then reads and writes the 32-bit
// rectangles instead of the 16-bit ones of the filter record.
typedef struct KshBigDocument
{
    int32_t pluginUsing32BitCoordinates;
    KshPoint32 imageSize32;
    KshRect32 filterRect32;
    KshRect32 inRect32;
    KshRect32 outRect32;
    KshRect32 maskRect32;
    KshPoint32 floatCoord32;
    KshPoint32 wholeSize32;
} KshBigDocument;

// A file path: the 8-bit form and the UTF-16 form, each ending in a zero
// unit; either may be null.
typedef struct KshFileSpec
{
    const char* path;
    const uint16_t* widePath;
} KshFileSpec;

// Channel types of the composite channels.
enum KshChannelType
{
    kshChannelUnspecified = 0,
    kshChannelRed = 1,
    kshChannelGreen = 2,
    kshChannelBlue = 3
};

// One channel of the document with the ports through which it is read and
// written; channels form a list through next.
typedef struct KshChannelDesc
{
    int32_t channelType;
    int32_t depth;
    KshChannelPort port;
    KshChannelPort writePort;
    struct KshChannelDesc* next;
} KshChannelDesc;

typedef struct KshDocumentDesc
{
    int32_t depth;
    KshRect32 bounds;
    // The channels of the composite (red, green, blue), in a list.
    KshChannelDesc* targetCompositeChannels;
    // The selection mask, or null.
    KshChannelDesc* selection;
    KshFileSpec* fileSpec;
} KshDocumentDesc;

typedef struct KshFilterRecord
{
    KshAdvanceStateProc advanceState;
    KshProgressProc progressProc;
    KshHandleProcs* handleProcs;
    // The document's rows and columns and the area to filter, in 16 bits.
    KshPoint16 imageSize;
    KshRect16 filterRect;
    int16_t imageMode;
    int16_t planes;
    int16_t depth;
    uint8_t haveMask;
    int16_t filterCase;
    KshFixed imageHRes;
    KshFixed imageVRes;
    // The planes of the next data the plug-in asks for and gives back.
    int16_t inLoPlane;
    int16_t inHiPlane;
    int16_t outLoPlane;
    int16_t outHiPlane;
    KshDescriptorParameters* descriptorParameters;
    // The document's colour profile as a handle, or null.
    KshHandle iCCprofileData;
    int32_t iCCprofileSize;
    KshPropertyProcs* propertyProcs;
    KshBasicSuite* sSPBasic;
    KshPlatformData* platformData;
    KshBigDocument* bigDocumentData;
    KshDocumentDesc* documentInfo;
} KshFilterRecord;

typedef void (*KshFilterEntry)(int16_t selector, KshFilterRecord* record, intptr_t* data, int16_t* result);

#ifdef __cplusplus
}
#endif
