#pragma once

#include <QString>

#include <cstdint>

class KsByteStream;

// The bounds that every reader of bridge frames holds a peer to, on both
// sides of the connection. The protocol itself carries no limit: a length
// or count arrives as sent, so each is checked here before anything is
// allocated for it. A violation is a KsEx naming the field, the value and
// the limit; the connections close the connection on it.
//
// Buffers of pixel and byte data grow while their bytes arrive, in steps
// of at most GrowthStep bytes, so a length that the peer does not back
// with bytes never costs more than it sent plus one step.
struct KsbFrameLimits
{
    // A string's count: its UTF-8 bytes and the closing NUL.
    static constexpr uint32_t MaxStringBytes = 1u << 20;
    static constexpr int32_t MaxListEntries = 4096;
    static constexpr int32_t MaxLevelCount = 64;
    static constexpr int32_t MaxByteBlock = 256 << 20;
    static constexpr uint64_t MaxPixelBuffer = uint64_t(2) << 30;
    static constexpr uint32_t GrowthStep = 16u << 20;
};

// Throws the limit KsEx: "Bridge frame: <field> of <value> exceeds the
// limit of <limit>".
[[noreturn]] void ksbThrowFrameLimit(const QString& field, const QString& value, const QString& limit);
// Throws the limit KsEx when value is above limit.
void ksbCheckFrameLimit(const char* field, int64_t value, int64_t limit);

// Reads a string in the stream's string form (uint32 count of UTF-8
// bytes plus one, the bytes, a NUL; 0 for the empty string) with the
// count held to MaxStringBytes.
QString ksbReadFrameString(KsByteStream& stream);

// Reads count bytes into a buffer from std::malloc that grows in steps
// as the bytes arrive; the caller frees it with std::free. Null for a
// count of 0. The limit is the caller's to check first.
uint8_t* ksbReadFrameBytes(KsByteStream& stream, uint64_t count);

// Test hook: called with the new size of a frame buffer each time one
// grows (null: none). Not for use while frames are read on other threads.
using KsbFrameGrowthHook = void (*)(uint64_t bytes);
void ksbSetFrameGrowthHook(KsbFrameGrowthHook hook);
