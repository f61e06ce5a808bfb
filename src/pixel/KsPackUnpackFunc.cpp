/*
 * Converts runs of pixels between a stored layout and a packed one, with the layout decisions
 * split between compile time and run time. The factory checks the format, picks a template
 * instance for sample type, channel count, byte order and channel order, and then fills in the
 * offsets, stride and scales that the instance's loops read. Those fields must be set before the
 * first pack or unpack and left alone afterwards.
 */
#include "pixel/KsPackUnpackFunc.h"

#include "core/KsEx.h"

#include <cstring>
#include <type_traits>

namespace {

// The host of this build; multi-byte samples are swapped when the stored
// order differs from it.
constexpr bool kHostIsBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

inline uint8_t swapBytes(uint8_t v) { return v; }
inline uint16_t swapBytes(uint16_t v) { return uint16_t((v << 8) | (v >> 8)); }
// The bytes are reversed as an integer, since a reversed pattern has no meaning as a float value.
inline float swapBytes(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    b = __builtin_bswap32(b);
    std::memcpy(&v, &b, 4);
    return v;
}

// Stored rows need not be aligned to their sample size.
template <typename T>
inline T loadSample(const T* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
template <typename T>
inline void storeSample(T* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}

// One class per sample type, channel count, byte order and channel order,
// so that the per-sample loop tests nothing but the alpha.
template <typename T, int N, bool swap, bool reverse>
class PackUnpacker : public KsPackUnpackFunc
{
public:
    // The pointer s stands on the first colour sample of a pixel, not on the pixel's start, so
    // alpha is reached by a signed offset from it. Reversal touches the colours only: with N = 3
    // packed sample 0 comes from s + 2, while alpha keeps its own place.
    void pack(const void* stored, void* packed, int count) const override
    {
        const T* s = static_cast<const T*>(stored) + firstChannel;
        T* p = static_cast<T*>(packed);
        // An alphaOffset of 0 can mean "no alpha" because offset 0 is always a colour sample.
        const int packedStride = alphaOffset != 0 ? N + 1 : N;
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < N; ++k)
                storeSample(p + k, toPacked(loadSample(s + (reverse ? N - 1 - k : k))));
            if (alphaOffset != 0)
                storeSample(p + N, toPacked(loadSample(s + alphaOffset)));
            p += packedStride;
            s += pixelStride;
        }
    }

    void unpack(const void* packed, void* stored, int count) const override
    {
        const T* p = static_cast<const T*>(packed);
        T* d = static_cast<T*>(stored) + firstChannel;
        const int packedStride = alphaOffset != 0 ? N + 1 : N;
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < N; ++k)
                storeSample(d + (reverse ? N - 1 - k : k), toStored(loadSample(p + k)));
            if (alphaOffset != 0)
                storeSample(d + alphaOffset, toStored(loadSample(p + N)));
            p += packedStride;
            d += pixelStride;
        }
    }

private:
    T toPacked(T v) const
    {
        // Swapping comes before scaling here and after it in toStored, because the arithmetic
        // needs host byte order.
        if (swap)
            v = swapBytes(v);
        if constexpr (std::is_same<T, float>::value)
            v = T(v * packScale);
        return v;
    }
    T toStored(T v) const
    {
        if constexpr (std::is_same<T, float>::value)
            v = T(v * unpackScale);
        return swap ? swapBytes(v) : v;
    }
};

template <typename T, int N>
KsPackUnpackFunc* makeFor(bool swap, bool reverse)
{
    // The cast gives both branches a common type; pointers to two unrelated instances would not
    // compile in one conditional.
    if (swap)
        return reverse ? static_cast<KsPackUnpackFunc*>(new PackUnpacker<T, N, true, true>)
                       : new PackUnpacker<T, N, true, false>;
    return reverse ? static_cast<KsPackUnpackFunc*>(new PackUnpacker<T, N, false, true>)
                   : new PackUnpacker<T, N, false, false>;
}

template <typename T>
KsPackUnpackFunc* makeForType(int channels, bool swap, bool reverse)
{
    switch (channels) {
    case 1:
        return makeFor<T, 1>(swap, reverse);
    case 3:
        return makeFor<T, 3>(swap, reverse);
    // channelsOf yields only 1, 3 or 4, so the default is the four-channel case.
    default:
        return makeFor<T, 4>(swap, reverse);
    }
}

int channelsOf(int32_t colorModel)
{
    switch (colorModel) {
    case KsPixelFormat::RGB:
    case KsPixelFormat::Lab:
        return 3;
    case KsPixelFormat::Gray:
        return 1;
    case KsPixelFormat::CMYK:
        return 4;
    default:
        throw KsEx("makePackUnpackFunc: Invalid pixel format");
    }
}

} // namespace

KsPackUnpackFunc* makePackUnpackFunc(const KsPixelFormat& format)
{
    const int n = channelsOf(format.colorModel());
    const int32_t type = format.sampleType();
    // A type in this range that is neither UInt8 nor UInt16 is handled as float below.
    if (type < KsPixelFormat::UInt8 || type > KsPixelFormat::Float32)
        throw KsEx("makePackUnpackFunc: Unsupported pixel format");
    // Another alpha mode would count an alpha sample in the stored pixel
    // without a place for it, and every pixel after the first would be
    // read from the wrong offset.
    const int32_t alpha = format.alphaMode();
    if (alpha < KsPixelFormat::NoAlpha || alpha > KsPixelFormat::AlphaLast)
        throw KsEx("makePackUnpackFunc: Unsupported alpha mode");
    if (format.leadingSamples() < 0 || format.trailingSamples() < 0)
        throw KsEx("makePackUnpackFunc: Invalid pixel format");

    const bool swap = (format.bigEndian() != 0) != kHostIsBigEndian;
    const bool reverse = format.reversed() == 1;
    KsPackUnpackFunc* f = nullptr;
    if (type == KsPixelFormat::UInt8)
        f = makeForType<uint8_t>(n, swap, reverse);
    else if (type == KsPixelFormat::UInt16)
        f = makeForType<uint16_t>(n, swap, reverse);
    else
        f = makeForType<float>(n, swap, reverse);

    // A stored pixel is leading samples, leading alpha if any, colours, trailing alpha if any,
    // trailing samples. RGB with one leading sample and alpha first gives firstChannel 2,
    // pixelStride 5 and alphaOffset -1; with alpha last instead it gives 1, 5 and 3.
    f->firstChannel = format.leadingSamples() + (alpha == KsPixelFormat::AlphaFirst ? 1 : 0);
    f->pixelStride = format.trailingSamples() + (alpha == KsPixelFormat::AlphaLast ? 1 : 0) + f->firstChannel + n;
    f->alphaOffset = alpha == KsPixelFormat::AlphaFirst ? -1 : (alpha == KsPixelFormat::AlphaLast ? n : 0);
    // The two factors are reciprocal and are used for float samples only, alpha included. With a
    // scale of 1, a stored 1.0 packs to 256 and unpacks to 1.0 again.
    f->unpackScale = format.scale() * 0.00390625f;
    f->packScale = 256.0f / format.scale();
    return f;
}
