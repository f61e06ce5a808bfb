#pragma once

#include <cstdint>

// Atomic counter operations on plain integers in memory. Each is a full
// memory barrier and returns the value after the change.
int32_t ksAtomicIncrement(int32_t* value);
uint32_t ksAtomicIncrement(uint32_t* value);
int32_t ksAtomicDecrement(int32_t* value);
uint32_t ksAtomicDecrement(uint32_t* value);
int64_t ksAtomicIncrement64(int64_t* value);
uint64_t ksAtomicIncrement64(uint64_t* value);
int64_t ksAtomicDecrement64(int64_t* value);
uint64_t ksAtomicDecrement64(uint64_t* value);

// Stores desired when the value equals expected; true when it stored.
bool ksAtomicCompareExchange(int32_t* value, int32_t expected, int32_t desired);
bool ksAtomicCompareExchangePointer(void** value, void* expected, void* desired);

void ksMemoryBarrier();
