#pragma once

// What the in-memory hosts of both plug-ins' processor fuzzers share:
// handles in memory, a descriptor over one map, property procedures that
// give a 12-byte EXIF packet, and the feed of the input's frames.

#include "plugins/host/KshSuites.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class KsbTransactionProcessorBase;

// Names the fuzzer in the messages of fuzzHostFail.
void fuzzSetHostName(const char* name);
// Aborts with "<name>: <what>", so the fuzzer reports the fault.
[[noreturn]] void fuzzHostFail(const char* what);

// What a handle of fuzzHandleSuite points to.
struct FuzzHandle
{
    std::vector<char> bytes;
};

extern const KshHandleSuite fuzzHandleSuite;
extern const KshDescriptorSuite fuzzDescriptorSuite;
// Empties the descriptor, at the start of each input.
void fuzzClearDescriptor();
void fuzzDisposeHandle(KshHandle handle);

int32_t fuzzReleaseSuite(const char* name, int32_t version);
void fuzzProgress(int32_t done, int32_t total);

int16_t fuzzGetProperty(uint32_t signature, uint32_t key, int32_t index, intptr_t* simple, KshHandle* complex);
int16_t fuzzSetProperty(uint32_t signature, uint32_t key, int32_t index, intptr_t simple, KshHandle complex);

// Hands the input's big-endian bridge frames to the processor one by one,
// as the bridge thread hands them, up to 256 frames; stops at the first
// frame that does not read.
void fuzzFeedFrames(const uint8_t* data, size_t size, KsbTransactionProcessorBase& processor);
