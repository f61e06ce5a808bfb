#pragma once

#include "color/KsColorTransformData.h"

// The converters a KsColorTransform set-up installs: for its sampled
// path, chosen by pixel format, alpha flag and data type (null for a data
// type outside 0..2 or a format outside 0..3); the packed 8-bit RGB
// converter of the RGB-to-RGB set-up; and the direct converters, which
// run the record's kept Little CMS transform under the record's lock.
KsColorConverter ksSampledToInternalConverter(int pixelFormat, bool hasAlpha, int dataType);
KsColorConverter ksSampledFromInternalConverter(int pixelFormat, bool hasAlpha, int dataType);
KsColorConverter ksRgbToRgbConverter();

// Direct path. Samples are scaled on the way into Little CMS and back:
// the internal side from 0..256 to its 0..1, the profile side from 0..256
// to 0..1 (RGB, gray), 0..100 per cent ink (CMYK) or L* 0..100 and a*, b*
// -128..127 (Lab). Alpha, which Little CMS does not convert, crosses
// unchanged; without an alpha sample the internal alpha is 256.
void ksDirectFromInternal(const KsColorTransformData& data, const void* src, void* dst, int32_t count);
void ksDirectFromInternalAlpha(const KsColorTransformData& data, const void* src, void* dst, int32_t count);
void ksDirectFromInternalGrayAlpha(const KsColorTransformData& data, const void* src, void* dst, int32_t count);
void ksDirectToInternal(const KsColorTransformData& data, const void* src, void* dst, int32_t count);
void ksDirectToInternalAlpha(const KsColorTransformData& data, const void* src, void* dst, int32_t count);
void ksDirectToInternalGrayAlpha(const KsColorTransformData& data, const void* src, void* dst, int32_t count);
