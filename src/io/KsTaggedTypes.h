#pragma once

#include <cstdint>

// Type codes of the items of the tagged object format, and the tag of
// the end marker. Every item is uint16 tag, uint16 code, then its value.
namespace KsTagged {

enum TypeCode : uint16_t {
    Marker = 10,
    Int32 = 11,
    UInt32 = 12,
    Int64 = 13,
    Float32 = 14,
    Float64 = 15,
    Bool = 16,
    String = 17,
    DateTime = 18,
    Date = 19,
    Time = 20,
    Int32Array = 21,
    UInt32Array = 22,
    Float32Array = 23,
    Object = 24,
    Float16Array = 25,
    CompressedObject = 26,
};

constexpr uint16_t kEndTag = 0xFFFE;
// The current item's type before the first item is read.
constexpr int32_t kNoType = 0xFFFF;

} // namespace KsTagged
