#pragma once

// The eight replaceable half-float conversion routines. Every conversion
// between 16-bit half-float samples and 32-bit floats goes through these
// slots. They hold the built-in routines from static initialisation on;
// the application's start-up may replace any of them, once, before any
// image is open, with routines of an optional processor-specific module.
// Afterwards they are read-only and need no lock.
//
// Half-float samples: bit 15 sign, bits 14..10 exponent e, bits 9..0
// mantissa m, bias 15. e = 1..31 are ordinary binades (e = 31 reaches
// 131008: there are no infinities or NaNs); e = 0 holds the subnormals
// m * 2^-24, and both zero codes decode as +0. The row routines and the
// single-value routines decode every code alike, so data written by one
// and read by the other keeps its value.

#include <QString>

class KsLibrary;

#include <cstdint>
#include <functional>

using KsConvert16To32Func = void (*)(const uint16_t* src, float* dst, int count);
using KsConvert32To16Func = void (*)(const float* src, uint16_t* dst, int count);
using KsConvert16To32CarefullyFunc = float (*)(uint16_t sample);
using KsConvert32To16CarefullyFunc = uint16_t (*)(float value);
using KsConvert16x4PlanarTo32x4ChunkyFunc = void (*)(const uint16_t* p0, const uint16_t* p1, const uint16_t* p2,
                                                     const uint16_t* p3, float* dst, int count);
using KsConvert16x3PlanarTo32x4ChunkyFunc = void (*)(const uint16_t* p0, const uint16_t* p1, const uint16_t* p2,
                                                     uint16_t alpha, float* dst, int count);
using KsConvert32x4ChunkyTo16x4PlanarFunc = void (*)(const float* src, uint16_t* p0, uint16_t* p1, uint16_t* p2,
                                                     uint16_t* p3, int count);
using KsConvert32x4ChunkyTo16x3PlanarFunc = void (*)(const float* src, uint16_t* p0, uint16_t* p1, uint16_t* p2,
                                                     int count);

// The slots, in the order of their exported names. Counts are samples for
// the first two and pixels of four floats for the last four; no pointer
// needs to be aligned.
struct KsPixelConverterSlots
{
    KsConvert16To32Func px_convert16To32;
    KsConvert32To16Func px_convert32To16;
    KsConvert16To32CarefullyFunc px_convert16To32Carefully;
    KsConvert32To16CarefullyFunc px_convert32To16Carefully;
    KsConvert16x4PlanarTo32x4ChunkyFunc px_convert16x4PlanarTo32x4Chunky;
    KsConvert16x3PlanarTo32x4ChunkyFunc px_convert16x3PlanarTo32x4Chunky;
    KsConvert32x4ChunkyTo16x4PlanarFunc px_convert32x4ChunkyTo16x4Planar;
    KsConvert32x4ChunkyTo16x3PlanarFunc px_convert32x4ChunkyTo16x3Planar;
};

extern KsPixelConverterSlots ksPixelConverters;

// Stores the eight built-in routines into the slots.
void ksResetPixelConverters();
// True while the row decoder slot holds the built-in routine, whose values
// the routines that read half samples directly (ksHalfPixelsToRgb32)
// reproduce.
bool ksBuiltinHalfDecoder();
// The same for the row encoder slot.
bool ksBuiltinHalfEncoder();

// Looks up an exported routine by name and suffix; null when missing.
using KsSymbolLookup = std::function<void*(const char* name, const char* suffix)>;

// For each slot in order, looks up the slot's name with the suffix
// appended (Latin-1) and, when found, stores it in the slot; a missing
// routine leaves its slot as it was. A routine found must have exactly
// the signature of its slot.
void ksResolvePixelConverters(const KsSymbolLookup& lookup, const QString& suffix);
// The same over a loaded module, or a handle of the system loader (dlopen).
void ksResolvePixelConverters(const KsLibrary& module, const QString& suffix);
void ksResolvePixelConverters(void* moduleHandle, const QString& suffix);
