#pragma once

#include "core/KsRefPtr.h"
#include "numerics/KsMatrix.h"
#include "pixel/KsPixel.h"
#include "color/KsColorProfile.h"
#include "color/KsColorTransformData.h"

#include <QCoreApplication>
#include <cstdint>

class KsCriticalSection;
class KsRGBPrimaries;

// A colour transform between the internal linear RGB space (KsPixels on
// the 0..256 scale) and one colour profile, in either direction; set up
// for it, also internal pixels for the screen, or packed 8-bit RGB between
// two profiles. A value type with copy-on-write: copies share one record,
// and every setter or set-up gives the changing handle a record of its own
// first. Set the parameters, call one init operation, then convert runs of
// pixels with transform(); any number of threads may convert through
// handles that share a record.
//
// Profile-side pixels are interleaved: the colour samples of the pixel
// format (Gray 1, RGB 3, CMYK 4, Lab 3), then one alpha sample when
// hasAlpha, each of the data type (0 8-bit, 1 16-bit, 2 float). Float
// samples use the 0..256 scale of the internal side; Lab samples map their
// range onto L* 0..100 and a*, b* -128..127 (8 bits: the ICC encoding).
class KsColorTransform
{
    Q_DECLARE_TR_FUNCTIONS(KsColorTransform)

public:
    enum PixelFormat { Gray = 0, RGB = 1, CMYK = 2, Lab = 3 };
    enum DataType { UInt8 = 0, UInt16 = 1, Float = 2 };

    KsColorTransform();
    KsColorTransform(const KsColorTransform& other);
    KsColorTransform& operator=(const KsColorTransform& other);
    ~KsColorTransform();

    void setPixelFormat(int format);
    void setHasAlpha(bool alpha);
    void setDataType(int type);
    void setLinear(bool linear);
    void setProfile(const KsColorProfileRef& profile);
    void setIntent(int intent);
    void setBlackPointCompensation(bool on);

    int pixelFormat() const { return d->pixelFormat; }
    bool hasAlpha() const { return d->hasAlpha; }
    int dataType() const { return d->dataType; }
    bool isLinear() const { return d->linear != 0; }
    KsColorProfileRef profile() const { return d->profile; }
    int intent() const { return d->intent; }
    bool blackPointCompensation() const { return d->blackPointCompensation; }

    // Internal space to the profile, and back. The linear flag chooses the
    // direct path (a kept Little CMS transform, float data), else the
    // sampled path (tables). Throw KsEx when the transform cannot be made.
    void initFromInternal();
    void initToInternal();
    void initFromInternalDirect();
    void initToInternalDirect();
    void initFromInternalSampled();
    void initToInternalSampled();
    // Internal pixels to the profile's RGB for the screen, soft-proofed
    // through the proof profile when it can proof (null: no proofing).
    void initDisplay(const KsColorProfileRef& proof);
    // Packed 8-bit RGB from source to destination.
    void initRgbToRgb(const KsColorProfileRef& source, const KsColorProfileRef& destination);
    // Releases the tables, the kept transform and the converter.
    void reset();

    // A converter is installed, or the display table is ready.
    bool isValid() const;

    void transform(const KsPixel* src, void* dst, int32_t count) const;
    void transform(const void* src, KsPixel* dst, int32_t count) const;
    void transform(const void* src, void* dst, int32_t count) const;
    // Through the display table; needs the display set-up.
    void transformViaTable(const KsPixel* src, KsPixel* dst, int32_t count, const KsPixel* warning = nullptr) const;

    // Process-wide caches of ready transforms; never fail (a transform that
    // cannot be made is replaced by one through Adobe RGB, with a warning
    // in the log, once per profile while the cache remembers it).
    static KsColorTransform rgbToRgbCached(const KsColorProfileRef& source, const KsColorProfileRef& destination);
    static KsColorTransform toProfileCached(const KsColorProfileRef& profile);

    // The shared record (for the converters and tests).
    const KsColorTransformData& data() const { return *d; }

private:
    void detach();
    void run(const void* src, void* dst, int32_t count) const;
    void initDirect(bool fromInternal);
    void initSampled(bool fromInternal);
    void sampleToInternal(void* transform);
    void sampleFromInternal(void* transform);
    void markGamut(void* gamutTransform);

    KsRefPtr<KsColorTransformData> d;
};

// The 3 x 3 matrix from linear RGB of the primaries to XYZ adapted to the
// D50 white (Bradford): the primaries' XYZ columns scaled so that RGB
// (1, 1, 1) maps to the white point, then adapted from it to D50.
KsMatrix ksRgbToXyzD50Matrix(const KsRGBPrimaries& primaries);

// The lock shared by both transform caches, created on first use.
KsCriticalSection& ksTransformCacheLock();

// Program intent (0 perceptual, 1 relative, 2 absolute, 3 saturation) to
// Little CMS; anything else is perceptual.
uint32_t ksLcmsIntent(int intent);
// cmsFLAGS_NOCACHE | cmsFLAGS_HIGHRESPRECALC, plus black-point compensation.
uint32_t ksTransformFlags(bool blackPointCompensation);
