#pragma once

// The host interface of the plug-ins: C declarations of just the selectors,
// records, suites and result codes that the filter and format plug-ins use
// of their host application. The host's own kit is not part of this
// system; these are our own names for the same calling conventions, so a
// host of our own (the test host) can drive the plug-ins as the real host
// does. Everything here is plain C: records are laid out by the compiler's
// default rules and passed by pointer, callbacks are C function pointers.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Four characters as the host's 32-bit type codes: the first character in
// the highest byte.
#define KSH_FOURCC(a, b, c, d) \
    ((uint32_t)(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d)))

// Result codes written to the entry's result.
enum KshResult
{
    kshNoError = 0,
    kshOtherFailure = 2,                    // any other failure, and an unhandled selector
    kshEntryException = -1,                 // an exception reached the entry point
    kshUserCancelled = -128,
    kshNoMemory = -108,                     // no memory for a pixel buffer
    kshBadParameters = -30100,              // the filter's parameters are not valid
    kshHostInsufficient = -30900,           // the host lacks what the plug-in needs
    kshChunkRefused = -30500,               // the host refused a chunk of a read
    kshFileNotOpened = -30501               // the format plug-in does not open the file
};

// Selectors of the filter entry.
enum KshFilterSelector
{
    kshFilterAbout = 0,
    kshFilterParameters = 1,
    kshFilterPrepare = 2,
    kshFilterStart = 3,
    kshFilterContinue = 4,
    kshFilterFinish = 5
};

// Selectors of the format entry.
enum KshFormatSelector
{
    kshFormatAbout = 0,
    kshFormatReadPrepare = 1,
    kshFormatReadStart = 2,
    kshFormatReadContinue = 3,
    kshFormatReadFinish = 4,
    kshFormatOptionsPrepare = 5,
    kshFormatOptionsStart = 6,
    kshFormatOptionsContinue = 7,
    kshFormatOptionsFinish = 8,
    kshFormatEstimatePrepare = 9,
    kshFormatEstimateStart = 10,
    kshFormatEstimateContinue = 11,
    kshFormatEstimateFinish = 12,
    kshFormatWritePrepare = 13,
    kshFormatWriteStart = 14,
    kshFormatWriteContinue = 15,
    kshFormatWriteFinish = 16,
    kshFormatFilterFile = 17,
    kshFormatSelector41 = 41
};

// Image modes of the records; modes above kshModeLast are unknown.
enum KshImageMode
{
    kshModeRGB = 3,
    kshModeRGB48 = 11,
    kshModeRGB96 = 16,
    kshModeLast = 17
};

// A 16.16 fixed-point number: the upper 16 bits the whole part.
typedef int32_t KshFixed;

// Sizes and rectangles of the 16-bit records: rows (v) before columns (h),
// top, left, bottom, right; bottom and right exclusive.
typedef struct KshPoint16
{
    int16_t v;
    int16_t h;
} KshPoint16;

typedef struct KshRect16
{
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
} KshRect16;

// The same in 32 bits.
typedef struct KshPoint32
{
    int32_t v;
    int32_t h;
} KshPoint32;

typedef struct KshRect32
{
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;
} KshRect32;

// A block of memory that the host owns; only the Handle suite looks inside.
typedef struct KshHandleBlock* KshHandle;

#ifdef __cplusplus
}
#endif
