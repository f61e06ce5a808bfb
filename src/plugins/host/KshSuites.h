#pragma once

// The host's suites: tables of C function pointers that a plug-in finds
// through the basic suite by a name and a version. Every call returns 0
// on success and a non-zero host code on failure unless it says otherwise.

#include "plugins/host/KshTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// Names and versions under which the suites are acquired.
#define KSH_GETPATH_SUITE "Photoshop GetPath Suite for Plug-ins"
#define KSH_GETPATH_SUITE_VERSION 1
#define KSH_CHANNELPORTS_SUITE "Photoshop ChannelPorts Suite for Plug-ins"
#define KSH_CHANNELPORTS_SUITE_VERSION 3
#define KSH_BUFFER_SUITE "Photoshop Buffer Suite for Plug-ins"
#define KSH_BUFFER_SUITE_VERSION 1
#define KSH_DESCRIPTOR_SUITE "df135115-c769-11d0-8079-00c04fd7ec47"
#define KSH_DESCRIPTOR_SUITE_VERSION 3
#define KSH_SPACCESS_SUITE "SP Access Suite"
#define KSH_SPACCESS_SUITE_VERSION 3
#define KSH_HANDLE_SUITE "Photoshop Handle Suite for Plug-ins"
#define KSH_HANDLE_SUITE_VERSION 2

// The basic suite, reached from every record: acquireSuite stores the
// table of the named suite of that version in *suite, or answers non-zero
// and leaves *suite alone when the host has none.
typedef struct KshBasicSuite
{
    int32_t (*acquireSuite)(const char* name, int32_t version, const void** suite);
    int32_t (*releaseSuite)(const char* name, int32_t version);
} KshBasicSuite;

// Memory that a read or write of the channel ports fills or takes: rows of
// rowBits bits, samples colBits bits apart, starting bitOffset bits into
// data, depth bits per sample.
typedef struct KshPixelMemory
{
    void* data;
    int32_t rowBits;
    int32_t colBits;
    int32_t bitOffset;
    int32_t depth;
} KshPixelMemory;

// Sample conventions of the ports: 8-bit samples span 0 to 255, 16-bit
// samples 0 to 32768, 32-bit samples are floats of 0 to 1. (The format
// record's 16-bit data spans 0 to 65535.)
typedef struct KshChannelPortBlock* KshChannelPort;

// Pixels of one channel by pyramid level. Level 0 is the document; each
// level above halves the one below. Rectangles are (top, left, bottom,
// right) with bottom and right exclusive; tiling points are (v, h).
typedef struct KshChannelPortsSuite
{
    int32_t (*countLevels)(KshChannelPort port, int32_t* count);
    int32_t (*getDepth)(KshChannelPort port, int32_t level, int32_t* depth);
    int32_t (*getDataBounds)(KshChannelPort port, int32_t level, KshRect32* bounds);
    int32_t (*getWriteLimit)(KshChannelPort port, int32_t level, KshRect32* limit);
    int32_t (*getTilingGrid)(KshChannelPort port, int32_t level, KshPoint32* tileOrigin, KshPoint32* tileSize);
    int32_t (*readPixelsFromLevel)(KshChannelPort port, int32_t level, const KshRect32* rect,
                                   const KshPixelMemory* destination);
    int32_t (*writePixelsToBaseLevel)(KshChannelPort port, const KshRect32* rect, const KshPixelMemory* source);
    int32_t (*canWrite)(KshChannelPort port, uint8_t* canWrite);
} KshChannelPortsSuite;

// Descriptors of recorded actions: keyed values, kept by the host as a
// handle between runs.
typedef struct KshDescriptorBlock* KshDescriptor;
typedef struct KshDescriptorHandleBlock* KshDescriptorHandle;

typedef struct KshDescriptorSuite
{
    int32_t (*make)(KshDescriptor* descriptor);
    int32_t (*release)(KshDescriptor descriptor);
    int32_t (*handleToDescriptor)(KshDescriptorHandle handle, KshDescriptor* descriptor);
    // Stores the descriptor as a new handle in *handle; the host owns it.
    int32_t (*asHandle)(KshDescriptor descriptor, KshDescriptorHandle* handle);
    int32_t (*hasKey)(KshDescriptor descriptor, uint32_t key, uint8_t* hasKey);
    int32_t (*getDataLength)(KshDescriptor descriptor, uint32_t key, int32_t* length);
    // Copies the raw data under key into data, which holds getDataLength bytes.
    int32_t (*getData)(KshDescriptor descriptor, uint32_t key, void* data);
    int32_t (*putData)(KshDescriptor descriptor, uint32_t key, int32_t length, const void* data);
} KshDescriptorSuite;

// Movable host memory.
typedef struct KshHandleSuite
{
    // A new handle of size bytes, or null.
    KshHandle (*newHandle)(int32_t size);
    void (*dispose)(KshHandle handle);
    int32_t (*getSize)(KshHandle handle);
    // Locks (lock non-zero) or unlocks the handle; a lock gives the address
    // of its bytes in *address (null when it fails).
    void (*setLock)(KshHandle handle, uint8_t lock, char** address, uint8_t* oldLock);
} KshHandleSuite;

// Plain host memory for pixel buffers.
typedef struct KshBufferSuite
{
    // A buffer of size bytes, or null.
    void* (*allocate)(int32_t size);
    // Frees *buffer and sets it to null.
    void (*dispose)(void** buffer);
    int32_t (*getSize)(void* buffer);
} KshBufferSuite;

// Paths the host knows; acquired, not called.
typedef struct KshGetPathSuite
{
    int32_t (*getPath)(int32_t which, char* path, int32_t size);
} KshGetPathSuite;

// The host's view of the plug-in itself; acquired, not called.
typedef struct KshSpAccessSuite
{
    int32_t (*getPluginName)(char* name, int32_t size);
} KshSpAccessSuite;

// Document properties of signature '8BIM'. getPropertyProc answers a
// simple value in *simpleProperty or a complex one as a new handle in
// *complexProperty, which the caller disposes of; setPropertyProc takes a
// complex value as a handle that stays the caller's.
#define KSH_PROPERTY_SIGNATURE KSH_FOURCC('8', 'B', 'I', 'M')
#define KSH_PROPERTY_EXIF KSH_FOURCC('E', 'X', 'I', 'F')
#define KSH_PROPERTY_XMP KSH_FOURCC('x', 'm', 'p', 'd')

typedef struct KshPropertyProcs
{
    int16_t version;
    int16_t numProcs;
    int16_t (*getPropertyProc)(uint32_t signature, uint32_t key, int32_t index, intptr_t* simpleProperty,
                               KshHandle* complexProperty);
    int16_t (*setPropertyProc)(uint32_t signature, uint32_t key, int32_t index, intptr_t simpleProperty,
                               KshHandle complexProperty);
} KshPropertyProcs;

// The record's handle procedures; the plug-ins check only that the host
// gives them (they use the Handle suite).
typedef struct KshHandleProcs
{
    int16_t version;
    int16_t numProcs;
} KshHandleProcs;

// Reports that the plug-in is done with the current data (non-zero: the
// host refuses) and how far a long operation has come.
typedef int16_t (*KshAdvanceStateProc)(void);
typedef void (*KshProgressProc)(int32_t done, int32_t total);

#ifdef __cplusplus
}
#endif
