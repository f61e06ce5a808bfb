/*
 * Holds the raw mosaic as four 16-bit samples a pixel and turns them into 0 to 256 floats when a
 * tile is loaded and back when it is stored. Levels from 1 up are computed by asking for the next
 * finer level, which may in turn be computed, until the decoder's level 0 is reached. The prefetch
 * request and the calculation use one helper for their source rectangle, so both name the same
 * area. Plane reads take the same tiles and then pass through a sensor profile when one is found.
 */
#include "processing/stages/KsRawRaster.h"

#include "core/KsEx.h"
#include "pixel/KsHalving.h"
#include "processing/profiles/KsSensorProfile.h"
#include "raster/KsTileCache.h"

#include <emmintrin.h>

#include <algorithm>

namespace
{
// Four 16-bit samples a pixel in the base raster's 256 rows: the cache's
// tile bytes allow this many columns, a multiple of 4; 256 while the cache
// has not been given its memory yet.
int32_t rawTileWidth(int32_t tileHeight)
{
    const int32_t bytes = ksTileCache()->tileBytes();
    if (bytes <= 0)
        return 256;
    // A column of a 256-row tile takes 256 * 8 = 2048 bytes, so 1048576 bytes give 512 columns.
    // With room for fewer than four columns the mask leaves 0, and the width becomes 1.
    return std::max(1, (bytes / (tileHeight * 8)) & ~3);
}
} // namespace

KsRawRaster::KsRawRaster(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
{
    setTileWidth(rawTileWidth(tileHeight()));
    init(lock);
}

void KsRawRaster::setChannelMaxima(const KsPixel& point)
{
    m_maxima[0] = point.r;
    m_maxima[1] = point.g;
    m_maxima[2] = point.b;
    m_maxima[3] = 256.0f;
}

void KsRawRaster::setGreenBalance(float gain, float offset)
{
    m_greenGain = gain;
    m_greenOffset = offset;
}

void KsRawRaster::invalidate(KsReadLocker& lock)
{
    for (int i = 0; i < dependantCount(); ++i)
        dependant(i)->invalidate(lock);
}

uint16_t KsRawRaster::floatToSample(float value)
{
    // 128 scales to 32767.5 and is stored as 32767, which loads back as about 127.998.
    const float scaled = value * (65535.0f / 256.0f);
    // NaN fails both tests and becomes 0.
    if (!(scaled > 0.0f))
        return 0;
    // Converting a float beyond the range of uint16_t is undefined, so large values and infinity
    // are caught before the cast.
    if (scaled >= 65535.0f)
        return 65535;
    return uint16_t(scaled);
}

void KsRawRaster::loadTile(void* tile, int32_t row, int32_t x, int32_t count, float* destination, KsReadLocker&)
{
    const uint16_t* samples =
        static_cast<const uint16_t*>(tile) + (size_t(row) * size_t(tileWidth()) + size_t(x)) * 4;
    // Eight samples at a time, each the product sampleToFloat takes.
    const __m128 scale = _mm_set1_ps(256.0f / 65535.0f);
    // Interleaving with zero widens the samples without a sign: 40000 stays 40000 for the signed
    // conversion to float.
    const __m128i zero = _mm_setzero_si128();
    const int32_t n = count * 4;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
        _mm_storeu_ps(destination + i, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero)), scale));
        _mm_storeu_ps(destination + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero)), scale));
    }
    // An odd count leaves the four samples of one last pixel for this loop, an even count none.
    for (; i < n; ++i)
        destination[i] = sampleToFloat(samples[i]);
}

void KsRawRaster::storeTile(const float* source, void* tile, int32_t row, int32_t x, int32_t count, KsReadLocker&)
{
    uint16_t* samples = static_cast<uint16_t*>(tile) + (size_t(row) * size_t(tileWidth()) + size_t(x)) * 4;
    // Eight samples at a time as floatToSample takes them: 0 unless above
    // 0 (NaN included), at most 65535, truncated; the signed pack of the
    // samples less 32768 keeps every one of them.
    const __m128 scale = _mm_set1_ps(65535.0f / 256.0f), zero = _mm_setzero_ps(), top = _mm_set1_ps(65535.0f);
    const __m128i half = _mm_set1_epi32(32768), flip = _mm_set1_epi16(-32768);
    const auto four = [&](const float* p) {
        const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(p), scale);
        // For NaN _mm_min_ps returns its second operand, 65535; the compare mask is false there
        // and makes it 0, as in floatToSample.
        const __m128 kept = _mm_and_ps(_mm_cmpgt_ps(scaled, zero), _mm_min_ps(scaled, top));
        return _mm_sub_epi32(_mm_cvttps_epi32(kept), half);
    };
    const int32_t n = count * 4;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // 65535 becomes 32767 in the lambda, packs unchanged, and flipping the top bit gives 65535
        // again; 0 travels as -32768.
        const __m128i packed = _mm_packs_epi32(four(source + i), four(source + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), _mm_xor_si128(packed, flip));
    }
    for (; i < n; ++i)
        samples[i] = floatToSample(source[i]);
}

// (10, 20)-(30, 40) becomes (16, 36)-(64, 84). At the image's border the result reaches outside
// the level, which edge mode 1 has to cover.
KsRect KsRawRaster::doubledWithMargin(const KsRect& rect) { return (rect * 2).expanded(4); }

void KsRawRaster::calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                       KsCalcStatus& status, KsReadLocker& lock)
{
    // Level 0 comes from the decoder only: a tile of it that was never
    // written is an error, not something to make up.
    if (level < 1)
        throw KsEx(QStringLiteral("KsRawRaster: level 0 tile of the raw data is missing"));
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    const KsRect source = doubledWithMargin(rect);
    KsRefPtr<KsChunkyData> buffer = KsChunkyData::create(source.width(), source.height());
    KsRectContents contents;
    contents.level = level - 1;
    contents.rect = source;
    contents.edgeMode = 1;
    calcChunkyInto(contents, buffer, status, lock);
    // The buffer has its own origin, so the inner rectangle starts at (4, 4), past the margin the
    // filter reads. A 20 x 20 request has a 48 x 48 buffer and halves its columns and rows 4 to
    // 44.
    decimateChunkyRect(buffer, KsRect(4, 4, 4 + 2 * rect.width(), 4 + 2 * rect.height()), destination);
}

// Has to list the very rectangle calcRectContentsImpl will read, or that calculation would meet
// tiles nobody prefetched. Level 0 has no source and adds nothing.
void KsRawRaster::requestSourceTiles(int32_t level, const KsRect& rect, int32_t, KsPrefetchList& list, KsReadLocker&)
{
    if (level >= 1)
        list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(this), level - 1, doubledWithMargin(rect)});
}

KsRefPtr<KsPlanarData> KsRawRaster::calcRawPlanes(KsRectContents& contents, KsCalcStatus& status,
                                                  KsReadLocker& lock, const KsSensorProfile* sensorProfile)
{
    KsRefPtr<KsPlanarData> planes = KsPlanarData::create(4, contents.rect.width(), contents.rect.height());
    calcPlanarInto(contents, planes, status, lock);
    if (status.aborted())
        planes->fill(64.0f);
    const KsSensorProfile* sensor = sensorProfile;
    if (!sensor && imageCore())
        sensor = imageCore()->rawSensorProfile(lock);
    // With neither profile the planes stay as loaded, and the green balance is not applied either.
    if (sensor)
        sensor->lineariseRaw(*planes, m_greenGain, m_greenOffset);
    return planes;
}

int32_t KsRawRaster::rawPlaneWidth(KsReadLocker&) { return levelWidth(0); }

int32_t KsRawRaster::rawPlaneHeight(KsReadLocker&) { return levelHeight(0); }

KsRefPtr<KsPlanarData> KsRawRaster::calcRawPlanes(const KsRect& rect, const KsSensorProfile* profile,
                                                  KsReadLocker& lock)
{
    KsRectContents contents;
    contents.rect = rect;
    contents.edgeMode = 1;
    KsCalcStatus status;
    return calcRawPlanes(contents, status, lock, profile);
}
