#pragma once

// The record of the format entry: the file to open and the image that the
// plug-in describes and hands over chunk by chunk.

#include "plugins/host/KshFilterRecord.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KshFormatRecord
{
    // The most memory the plug-in may use; ReadPrepare sets it.
    int32_t maxData;
    int16_t imageMode;
    int16_t depth;
    int16_t planes;
    KshFixed imageHRes;
    KshFixed imageVRes;
    // The current chunk: data with its planes and layout; 16-bit data of
    // this record spans 0 to 65535.
    void* data;
    int16_t loPlane;
    int16_t hiPlane;
    int32_t colBytes;
    int32_t rowBytes;
    int32_t planeBytes;
    uint8_t needTranspose;
    // Two fields of the host's that the read clears whenever it applies
    // the main program's description, and never reads.
    int32_t clearedOnDescribeA;
    int32_t clearedOnDescribeB;
    int32_t pluginUsing32BitCoordinates;
    KshPoint32 imageSize32;
    KshRect32 theRect32;
    KshAdvanceStateProc advanceState;
    KshProgressProc progressProc;
    KshDescriptorParameters* descriptorParameters;
    KshHandle iCCprofileData;
    int32_t iCCprofileSize;
    KshPropertyProcs* propertyProcs;
    KshBasicSuite* sSPBasic;
    KshPlatformData* platformData;
    // The file the host asks about (FilterFile) and opens.
    KshFileSpec* fileSpec2;
} KshFormatRecord;

typedef void (*KshFormatEntry)(int16_t selector, KshFormatRecord* record, intptr_t* data, int16_t* result);

#ifdef __cplusplus
}
#endif
