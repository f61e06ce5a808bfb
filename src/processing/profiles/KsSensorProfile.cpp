/*
 * Converts raw channel values to linear ones through a 256-entry curve per channel, indexed by the
 * square root of raw / 256. Single values go through the tables in m_response, whole rows through
 * the cubic pieces in m_pieces, which curveChanged rebuilds from the tables. The linear clip and
 * white levels are derived as well, so updateLinearLevels has to follow a change of curves or
 * levels. Rows of raw planes pass the curves first and then the G0 adjustment between the greens.
 * Resetting, copying, blending and reading from a stream all refill this same state.
 */
#include "processing/profiles/KsSensorProfile.h"

#include "core/KsEx.h"
#include "io/KsGUIDTagged.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "numerics/KsMath.h"
#include "pixel/KsPlanarData.h"
#include "processing/profiles/KsTableBlend.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kTypeId = 10013;
constexpr uint32_t kInfoTypeId = 10012;

// These numbers are the stored form, so renumbering breaks existing streams. Channel c's curve is
// written under FirstCurveTag + c, which is why 3 and 4 are taken.
enum Tag
{
    InfoTag = 1,
    FirstCurveTag = 2, // 2 to 4: red, green, blue
    CurvesValidTag = 5,
    ClipTag = 6,
    DataSetTag = 7,
    NoiseTag = 9,
    G0GainTag = 10,
    G0OffsetTag = 11,
};

enum InfoItem
{
    IsoTag = 1,
    MegapixelsTag = 2,
    IdTag = 3,
};

// Samples per pass of the row linearisation; its work row lives on the
// stack.
constexpr int kChunk = 256;

float mix(float a, float b, float e)
{
    return e * a + (1.0f - e) * b;
}

// sqrt(max(v / 256, 0)) four at a time, then one at a time; NaN gives 0 in
// both.
void squareRootScale(const float* in, float* out, int n)
{
    const __m128 scale = _mm_set1_ps(1.0f / 256.0f), zero = _mm_setzero_ps();
    // Rounds down to whole groups of four: 10 values make two groups and leave two for the tail
    // loop. The aligned store needs out on a 16-byte boundary, while in may lie anywhere.
    // _mm_max_ps returns its second operand for a NaN, so zero has to stay second.
    const int blocks = n & ~3;
    for (int k = 0; k < blocks; k += 4)
        _mm_store_ps(out + k, _mm_sqrt_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(in + k), scale), zero)));
    for (int k = blocks; k < n; ++k) {
        const float v = in[k] * (1.0f / 256.0f);
        out[k] = std::sqrt(v > 0.0f ? v : 0.0f);
    }
}

// row := min(max(a row + b, 0), top), four at a time.
void scaleAndLimit(float* row, int n, float a, float b, float top)
{
    const __m128 av = _mm_set1_ps(a), bv = _mm_set1_ps(b), zero = _mm_setzero_ps(), tv = _mm_set1_ps(top);
    const int blocks = n & ~3;
    for (int k = 0; k < blocks; k += 4) {
        const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(row + k), av), bv);
        _mm_storeu_ps(row + k, _mm_min_ps(_mm_max_ps(v, zero), tv));
    }
    for (int k = blocks; k < n; ++k)
        row[k] = std::min(std::max(a * row[k] + b, 0.0f), top);
}

// Four interleaved four-sample pixels into the four planes' rows, each
// sample scaled by 1/256.
void splitPixels(const uint16_t* raw, int count, float* const rows[4])
{
    const __m128 scale = _mm_set1_ps(1.0f / 256.0f);
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 4 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 4 * i + 8));
        // Pixels 0 and 2, then 1 and 3, sample by sample; then each plane's
        // four samples together.
        const __m128i even = _mm_unpacklo_epi16(a, b), odd = _mm_unpackhi_epi16(a, b);
        const __m128i planes01 = _mm_unpacklo_epi16(even, odd), planes23 = _mm_unpackhi_epi16(even, odd);
        // Pairing the words with zero widens them to 32 bits without a sign, so 65535 stays
        // positive in the signed conversion and comes out just below 256.
        const __m128i words[4] = {_mm_unpacklo_epi16(planes01, zero), _mm_unpackhi_epi16(planes01, zero),
                                  _mm_unpacklo_epi16(planes23, zero), _mm_unpackhi_epi16(planes23, zero)};
        for (int p = 0; p < 4; ++p)
            _mm_storeu_ps(rows[p] + i, _mm_mul_ps(_mm_cvtepi32_ps(words[p]), scale));
    }
    for (; i < count; ++i)
        for (int p = 0; p < 4; ++p)
            rows[p][i] = float(raw[4 * i + p]) * (1.0f / 256.0f);
}

// Empties nested after storing it, so that a caller can fill the same stream for its next object
// without carrying old bytes along.
void putNested(KsTaggedWriter& writer, int tag, KsMemoryStream& nested, bool compress)
{
    writer.putObject(tag, nested, compress);
    nested.clear();
}

} // namespace

void KsSensorProfile::Info::write(KsByteStream& stream) const
{
    KsMemoryStream nested;
    KsTaggedWriter writer(stream, kInfoTypeId, 1);
    writer.putInt32(IsoTag, iso);
    writer.putInt32(MegapixelsTag, megapixels);
    nested << id;
    writer.putObject(IdTag, nested, false);
}

// restored is left alone, and so is the id when the stream has no IdTag; KsSensorProfile::read
// sets a null id beforehand for that case.
void KsSensorProfile::Info::read(KsByteStream& stream)
{
    KsTaggedReader reader(stream, kInfoTypeId, QStringLiteral("KsSensorProfile::Info"));
    iso = 0;
    megapixels = 0;
    while (reader.next()) {
        switch (reader.tag()) {
        case IsoTag: iso = reader.getInt32(); break;
        case MegapixelsTag: megapixels = reader.getInt32(); break;
        case IdTag: reader.getObject() >> id; break;
        default: break;
        }
    }
}

// m_noise has to exist before the body runs, since clear resets through it. clear also hands out a
// new id, which is replaced by the null one here.
KsSensorProfile::KsSensorProfile() : m_noise(new KsNoiseProfile)
{
    clear();
    m_info.id = KsGUID();
}

KsSensorProfile::KsSensorProfile(const KsSensorProfile& other) : m_noise(new KsNoiseProfile)
{
    *this = other;
}

// The noise profile is assigned by content and the pointer stays, so whoever holds this profile's
// sharedNoiseProfile sees the new values. Without the self test the data sets would be deleted
// before they are copied.
KsSensorProfile& KsSensorProfile::operator=(const KsSensorProfile& other)
{
    if (this == &other)
        return *this;
    m_info = other.m_info;
    for (int c = 0; c < 3; ++c) {
        m_response[c] = other.m_response[c];
        m_pieces[c] = other.m_pieces[c];
        m_clip[c] = other.m_clip[c];
        m_linearClip[c] = other.m_linearClip[c];
    }
    m_curvesValid = other.m_curvesValid;
    m_g0Gain = other.m_g0Gain;
    m_g0Offset = other.m_g0Offset;
    m_white = other.m_white;
    m_linearWhite = other.m_linearWhite;
    deleteDataSets();
    for (const KsProfileDataSet* set : other.m_dataSets)
        m_dataSets.append(new KsProfileDataSet(*set));
    *m_noise.get() = *other.m_noise.get();
    return *this;
}

KsSensorProfile::~KsSensorProfile()
{
    deleteDataSets();
}

// Each entry holds 256 x^2, which undoes the square root taken on lookup: raw 64 is read at x =
// 0.5 and gives 64. The linear levels can therefore be set to 256 directly.
void KsSensorProfile::resetCurvesAndLevels()
{
    for (int c = 0; c < 3; ++c) {
        KsLUT& curve = m_response[c];
        curve.init(0.0f, 1.0f, kCurveSize);
        for (int i = 0; i < kCurveSize; ++i)
            curve.setY(i, 256.0f * curve.x(i) * curve.x(i));
        curveChanged(c);
    }
    for (int c = 0; c < 3; ++c) {
        m_clip[c] = 256.0f;
        m_linearClip[c] = 256.0f;
    }
    m_white = 256.0f;
    m_linearWhite = 256.0f;
    m_g0Gain = 0.0f;
    m_g0Offset = 0.0f;
    m_curvesValid = false;
    m_noise->clear();
}

void KsSensorProfile::setResponseCurve(int channel, const KsLUT& curve)
{
    m_response[channel] = curve;
    curveChanged(channel);
}

// Has to follow a write to m_response[channel]; otherwise rows would still go through the old
// curve while linearise uses the new one. The linear levels are not updated here.
void KsSensorProfile::curveChanged(int channel)
{
    m_pieces[channel].build(m_response[channel]);
}

void KsSensorProfile::reset()
{
    resetCurvesAndLevels();
    m_info.id = KsGUID(true);
}

void KsSensorProfile::resetWithFixedId()
{
    resetCurvesAndLevels();
    m_info.id = KsGUID(0, 0, 0, 1);
}

void KsSensorProfile::clear()
{
    reset();
    deleteDataSets();
    m_noise->clearAll();
    m_info.restored = false;
}

void KsSensorProfile::deleteDataSets()
{
    qDeleteAll(m_dataSets);
    m_dataSets.clear();
}

void KsSensorProfile::setClipLevels(float red, float green, float blue)
{
    m_clip[0] = red;
    m_clip[1] = green;
    m_clip[2] = blue;
    updateLinearLevels();
}

void KsSensorProfile::setWhiteLevel(float white)
{
    m_white = white;
    updateLinearLevels();
}

// White goes through the green curve because lineariseRows uses the result as the upper limit of
// the two greens.
void KsSensorProfile::updateLinearLevels()
{
    for (int c = 0; c < 3; ++c)
        m_linearClip[c] = linearise(c, m_clip[c]);
    m_linearWhite = linearise(1, m_white);
}

void KsSensorProfile::setG0Adjust(float gain, float offset)
{
    m_g0Gain = gain;
    m_g0Offset = offset;
}

// Negative and NaN values are looked up at 0, and values above 256 continue the last segment. The
// enabled flag is left to linearisePixel.
float KsSensorProfile::linearise(int channel, float value) const
{
    const float v = value * (1.0f / 256.0f);
    return m_response[channel].evalExtrapolatedAbove(std::sqrt(v > 0.0f ? v : 0.0f));
}

KsPixel KsSensorProfile::linearisePixel(const KsPixel& p) const
{
    if (!m_enabled)
        return p;
    return KsPixel(linearise(0, p.r), linearise(1, p.g), linearise(2, p.b), p.a);
}

void KsSensorProfile::linearisePixels(const KsPixel* source, KsPixel* destination, int count) const
{
    if (!m_enabled) {
        if (source != destination && count > 0)
            std::memmove(destination, source, size_t(count) * sizeof(KsPixel));
        return;
    }
    for (int i = 0; i < count; ++i)
        destination[i] = linearisePixel(source[i]);
}

KsPixel KsSensorProfile::delinearisePixel(const KsPixel& p) const
{
    const float v[3] = {p.r, p.g, p.b};
    float out[3];
    for (int c = 0; c < 3; ++c) {
        // The inverse yields x = sqrt(raw / 256), so 256 x^2 is the raw value again: x = 0.5 gives
        // 64. This runs whether or not the profile is enabled.
        const float x = m_response[c].inverse(v[c], 1e-6f);
        out[c] = 256.0f * x * x;
    }
    return KsPixel(out[0], out[1], out[2], 0.0f);
}

void KsSensorProfile::lineariseRowInPlace(int channel, float* row, int count) const
{
    alignas(32) float roots[kChunk];
    const KsCurvePieces& curve = m_pieces[channel];
    // Passes of at most 256 fit the stack buffer: 600 values go as 256, 256 and 88. The roots are
    // complete before the curve writes over the same part of row.
    for (int start = 0; start < count; start += kChunk) {
        const int n = std::min(kChunk, count - start);
        squareRootScale(row + start, roots, n);
        curve.apply(roots, row + start, n);
    }
}

// The curves, then the G0 adjustment between the greens and their limit.
void KsSensorProfile::lineariseRows(float* const rows[4], int count, float fallbackGain, float fallbackOffset) const
{
    lineariseRowInPlace(0, rows[0], count);
    lineariseRowInPlace(1, rows[1], count);
    lineariseRowInPlace(1, rows[2], count);
    lineariseRowInPlace(2, rows[3], count);
    float a = 1.0f, b = 0.0f;
    if (m_equaliseGreens) {
        // Gain and offset come as a pair from one source, the profile or the caller.
        a = m_g0Gain > 1e-6f ? m_g0Gain : fallbackGain;
        b = m_g0Gain > 1e-6f ? m_g0Offset : fallbackOffset;
        // No usable gain anywhere: no adjustment, rather than a division
        // by zero.
        if (!(a > 1e-6f)) {
            a = 1.0f;
            b = 0.0f;
        }
    }
    // The relation is second green = a * first green + b, so either plane can be brought to the
    // other. The test picks the direction that raises a value at the clip level, so that saturated
    // greens are not pulled below it. With c = 250 and b = 0, a = 0.98 gives 250 > 245 and the
    // second green is divided by 0.98; a = 1.02 multiplies the first instead. With a = 1 and b = 0
    // both planes are only limited.
    const float c = m_clip[1];
    const float top = m_linearWhite;
    if (c > a * c + b) {
        // (g - b) / a, with the reciprocal refined once.
        const float r = ksRcpRefined(a);
        scaleAndLimit(rows[1], count, 1.0f, 0.0f, top);
        scaleAndLimit(rows[2], count, r, -b * r, top);
    } else {
        scaleAndLimit(rows[1], count, a, b, top);
        scaleAndLimit(rows[2], count, 1.0f, 0.0f, top);
    }
}

void KsSensorProfile::lineariseRaw(KsPlanarData& raw, float fallbackGain, float fallbackOffset) const
{
    if (raw.planes < 4)
        throw KsEx("KsSensorProfile::lineariseRaw: Raw data needs four planes");
    for (int32_t y = 0; y < raw.height; ++y) {
        float* const rows[4] = {raw.row(0, y), raw.row(1, y), raw.row(2, y), raw.row(3, y)};
        lineariseRows(rows, raw.width, fallbackGain, fallbackOffset);
    }
}

// raw holds 4 * count values, and each row needs room for count floats. The split already scales
// to 0 to 256, the scale the curves expect.
void KsSensorProfile::lineariseRawRow(const uint16_t* raw, int count, float fallbackGain, float fallbackOffset,
                                      float* const rows[4]) const
{
    splitPixels(raw, count, rows);
    lineariseRows(rows, count, fallbackGain, fallbackOffset);
}

void KsSensorProfile::lineariseRgb(KsPlanarData& rgb) const
{
    if (rgb.planes < 3)
        throw KsEx("KsSensorProfile::lineariseRgb: RGB data needs three planes");
    for (int32_t y = 0; y < rgb.height; ++y)
        for (int c = 0; c < 3; ++c)
            lineariseRowInPlace(c, rgb.row(c, y), rgb.width);
}

// linearisePixel looks at the enabled flag, so a disabled profile leaves the linearized values
// equal to the measured ones.
void KsSensorProfile::lineariseSamples(KsProfileDataSet& set) const
{
    for (KsColorSample& s : set.patches())
        s.setLinearized(linearisePixel(s.measured()));
}

void KsSensorProfile::lineariseDataSets(const KsProfileDataSetList& sets) const
{
    for (KsProfileDataSet* set : sets)
        lineariseSamples(*set);
}

// Adding a set that is already in the list only moves it to the end: it is taken out but not
// deleted. The search stops at the first match, so the index is not used after the removal.
void KsSensorProfile::addDataSet(KsProfileDataSet* set)
{
    for (int i = 0; i < m_dataSets.size(); ++i) {
        if (m_dataSets.at(i)->sourceName() == set->sourceName()) {
            if (m_dataSets.at(i) != set)
                delete m_dataSets.at(i);
            m_dataSets.removeAt(i);
            break;
        }
    }
    set->resetFits();
    m_dataSets.append(set);
}

float KsSensorProfile::blendWeight(int32_t isoA, int32_t isoB, int32_t iso)
{
    // Equal ISOs would make the divisor below zero, and an ISO under 1 counts as not set; both
    // cases give the whole weight to a.
    if (isoA == isoB || isoA < 1 || isoB < 1)
        return 1.0f;
    const auto ln = [](int32_t v) { return std::log(std::max(float(v), 1e-6f)); };
    // Between ISO 100 and 400, ISO 200 gives 0.5. ISO 800 gives -0.5, damped to -0.125, and ISO 50
    // gives 1.5, damped to 1.125.
    float e = 1.0f - (ln(iso) - ln(isoA)) / (ln(isoB) - ln(isoA));
    if (e < 0.0f)
        e *= 0.25f;
    else if (e > 1.0f)
        e = 1.0f + 0.25f * (e - 1.0f);
    return e;
}

void KsSensorProfile::blend(const KsSensorProfile& a, const KsSensorProfile& b, int32_t iso, int32_t megapixels)
{
    // The clear below would wipe an input that is this profile itself, so the blend is built in a
    // temporary and then assigned.
    if (&a == this || &b == this) {
        KsSensorProfile blended;
        blended.blend(a, b, iso, megapixels);
        *this = blended;
        return;
    }
    clear();
    m_info.iso = iso;
    m_info.megapixels = megapixels;
    const float e = blendWeight(a.iso(), b.iso(), iso);
    for (int c = 0; c < 3; ++c) {
        ksBlendTables(m_response[c], a.m_response[c], b.m_response[c], e);
        curveChanged(c);
        m_clip[c] = mix(a.m_clip[c], b.m_clip[c], e);
    }
    m_curvesValid = true;
    // Needs the curves and clip levels from the loop. The white level is still the 256 that clear
    // set.
    updateLinearLevels();

    // A missing gain is about 0 and must not be averaged in: 0 and 1.02 at equal weight would give
    // 0.51. The other profile's pair is taken whole; if neither has a gain, the result has none
    // either.
    if (a.m_g0Gain < 1e-6f) {
        setG0Adjust(b.m_g0Gain, b.m_g0Offset);
    } else if (b.m_g0Gain < 1e-6f) {
        setG0Adjust(a.m_g0Gain, a.m_g0Offset);
    } else {
        setG0Adjust(mix(a.m_g0Gain, b.m_g0Gain, e), mix(a.m_g0Offset, b.m_g0Offset, e));
    }

    // Noise grows with the square root of the gain; a profile without an
    // ISO cannot be scaled and is taken as it is.
    const auto scaleFrom = [iso](const KsSensorProfile& p) {
        return p.iso() >= 1 ? std::sqrt(float(iso) / float(p.iso())) : 1.0f;
    };
    const KsNoiseProfile& na = a.noiseProfile();
    const KsNoiseProfile& nb = b.noiseProfile();
    KsNoiseProfile& noise = noiseProfile();
    // Takes a as the end with the lower ISO. Outside the bracket only the nearer profile is
    // scaled, so noise.blend gets a weight between 0 and 1. From ISO 400 to 1600 the scale is 2.
    if (na.isValid() && nb.isValid()) {
        if (iso < a.iso())
            noise.copyScaled(na, scaleFrom(a));
        else if (iso > b.iso())
            noise.copyScaled(nb, scaleFrom(b));
        else
            noise.blend(na, nb, e);
    } else if (na.isValid()) {
        noise.copyScaled(na, scaleFrom(a));
    } else if (nb.isValid()) {
        noise.copyScaled(nb, scaleFrom(b));
    } else {
        noise.clear();
    }
}

// The curve pieces and linear levels are not written because read derives them again; the white
// level is not written either and is 256 after reading.
void KsSensorProfile::write(KsByteStream& stream, bool withDataSets) const
{
    KsMemoryStream nested;
    KsTaggedWriter writer(stream, kTypeId, 1);
    m_info.write(nested);
    putNested(writer, InfoTag, nested, false);
    for (int c = 0; c < 3; ++c) {
        m_response[c].write(nested, true);
        putNested(writer, FirstCurveTag + c, nested, false);
    }
    writer.putBool(CurvesValidTag, m_curvesValid);
    writer.putFloat32Array(ClipTag, m_clip, 3);
    writer.putFloat32(G0GainTag, m_g0Gain);
    writer.putFloat32(G0OffsetTag, m_g0Offset);
    m_noise->write(nested, withDataSets);
    putNested(writer, NoiseTag, nested, false);
    if (!withDataSets)
        return;
    for (const KsProfileDataSet* set : m_dataSets) {
        set->write(nested);
        putNested(writer, DataSetTag, nested, true);
    }
}

void KsSensorProfile::read(KsByteStream& stream, bool withDataSets)
{
    clear();
    // clear has just made a new id; the null one replaces it so that a stream without an id does
    // not appear to have its own.
    m_info.id = KsGUID();
    KsTaggedReader reader(stream, kTypeId, QStringLiteral("KsSensorProfile"));
    while (reader.next()) {
        const int tag = reader.tag();
        switch (tag) {
        case InfoTag: m_info.read(reader.getObject()); break;
        case FirstCurveTag:
        case FirstCurveTag + 1:
        case FirstCurveTag + 2:
            m_response[tag - FirstCurveTag].read(reader.getObject());
            curveChanged(tag - FirstCurveTag);
            break;
        case CurvesValidTag: m_curvesValid = reader.getBool(); break;
        case ClipTag: reader.getFloat32Array(m_clip, 3); break;
        case DataSetTag:
            if (withDataSets) {
                // The unique_ptr frees the set if reading it throws; once appended, the list owns
                // it.
                auto set = std::make_unique<KsProfileDataSet>();
                set->read(reader.getObject());
                m_dataSets.append(set.release());
            }
            break;
        case NoiseTag: m_noise->read(reader.getObject(), withDataSets); break;
        case G0GainTag: m_g0Gain = reader.getFloat32(); break;
        case G0OffsetTag: m_g0Offset = reader.getFloat32(); break;
        default: break;
        }
    }
    // Waits for the end of the stream because it needs both the curves and the clip levels, in
    // whatever order their tags came.
    updateLinearLevels();
}
