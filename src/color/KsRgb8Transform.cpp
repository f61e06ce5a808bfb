#include "color/KsRgb8Transform.h"

#include "core/KsEx.h"
#include "color/KsColorTransform.h"
#include "color/KsGUIDPair.h"

#include <QHash>

#include <emmintrin.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

// The output tables are indexed by the bits of the linear value plus
// 2^-12 as a float: its exponent and the top kMantissaBits of its
// mantissa, rounded. Each octave of linear values gets 512 entries (a
// relative step of 1/512, about a ninth of an 8-bit step at the top of a
// gamma 2.2 curve), and the values below 2^-12, where inverse curves are
// steepest, a linear step of 2^-21.
constexpr int kMantissaBits = 9;
constexpr int kOctaves = 12;
constexpr float kOffset = 1.0f / float(1 << kOctaves);
constexpr int kShift = 23 - kMantissaBits;
// Added to the offset value's bits before the shift: rounds to the
// nearest entry and moves the bits of 2^-12 to entry 0.
constexpr int32_t kIndexBias = (1 << (kShift - 1)) - ((127 - kOctaves) << 23);
constexpr int kOutEntries = (kOctaves << kMantissaBits) + 1;

// The linear value of output entry i.
double entryValue(int i)
{
    const int octave = i >> kMantissaBits;
    const int mantissa = i & ((1 << kMantissaBits) - 1);
    return std::ldexp(1.0 + double(mantissa) / double(1 << kMantissaBits), octave - kOctaves) - double(kOffset);
}

// The test colours of the acceptance check: every combination of these
// values, dense near black and white where curves bend most.
constexpr std::array<int, 23> kCheckValues = {0,   1,   2,   3,   4,   6,   8,   12,  16,  24,  32, 48,
                                              64,  96,  128, 160, 192, 224, 240, 248, 252, 254, 255};

using Matrix3 = std::array<double, 9>;

// A matrix-and-curve RGB profile as Little CMS uses it for the
// program's intent: the colorants as the columns of the RGB-to-XYZ
// matrix, and the three tone curves (owned by the profile).
struct MatrixShaper
{
    Matrix3 toXyz{};
    std::array<const cmsToneCurve*, 3> curves{};
};

bool readMatrixShaper(cmsHPROFILE profile, cmsUInt32Number direction, MatrixShaper& out)
{
    if (cmsGetColorSpace(profile) != cmsSigRgbData || !cmsIsMatrixShaper(profile)
        || cmsIsCLUT(profile, ksLcmsIntent(0), direction))
        return false;
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorants[c]));
        out.curves[size_t(c)] = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[c]));
        if (!xyz || !out.curves[size_t(c)])
            return false;
        out.toXyz[size_t(c)] = xyz->X;
        out.toXyz[size_t(3 + c)] = xyz->Y;
        out.toXyz[size_t(6 + c)] = xyz->Z;
    }
    return true;
}

bool inverted(const Matrix3& m, Matrix3& inverse)
{
    const double a = m[4] * m[8] - m[5] * m[7];
    const double b = m[5] * m[6] - m[3] * m[8];
    const double c = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * a + m[1] * b + m[2] * c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12)
        return false;
    inverse = {a / det,
               (m[2] * m[7] - m[1] * m[8]) / det,
               (m[1] * m[5] - m[2] * m[4]) / det,
               b / det,
               (m[0] * m[8] - m[2] * m[6]) / det,
               (m[2] * m[3] - m[0] * m[5]) / det,
               c / det,
               (m[1] * m[6] - m[0] * m[7]) / det,
               (m[0] * m[4] - m[1] * m[3]) / det};
    return true;
}

Matrix3 product(const Matrix3& a, const Matrix3& b)
{
    Matrix3 p{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                p[size_t(3 * i + j)] += a[size_t(3 * i + k)] * b[size_t(3 * k + j)];
    return p;
}

cmsHTRANSFORM createTransform(const KsColorProfileRef& from, cmsUInt32Number inFormat, const KsColorProfileRef& to,
                              cmsUInt32Number outFormat)
{
    return cmsCreateTransform(from->handle(), inFormat, to->handle(), outFormat, ksLcmsIntent(0),
                              ksTransformFlags(true));
}

} // namespace

struct KsRgb8Transform::Tables
{
    // in[c][v]: the matrix column of channel c times the linear value of
    // byte v; lane 3 is 0.
    alignas(16) float in[3][256][4];
    // out[c][i]: the output byte for the linear value entryValue(i).
    uint8_t out[3][kOutEntries];
};

struct KsRgb8Transform::LcmsTransforms
{
    cmsHTRANSFORM rgb32 = nullptr;
    cmsHTRANSFORM rgb24 = nullptr;

    ~LcmsTransforms()
    {
        if (rgb32)
            cmsDeleteTransform(rgb32);
        if (rgb24)
            cmsDeleteTransform(rgb24);
    }
};

// The kernels and the table set-up take the private table record as a
// template argument.
namespace {

// The output-table positions of one pixel, in lanes 0 to 2 as 32-bit
// values.
template <typename T>
inline __m128i outputIndices(const T& t, uint32_t r, uint32_t g, uint32_t b)
{
    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_load_ps(t.in[0][r]), _mm_load_ps(t.in[1][g])), _mm_load_ps(t.in[2][b]));
    const __m128 unit = _mm_min_ps(_mm_max_ps(sum, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128i bits = _mm_castps_si128(_mm_add_ps(unit, _mm_set1_ps(kOffset)));
    return _mm_srli_epi32(_mm_add_epi32(bits, _mm_set1_epi32(kIndexBias)), kShift);
}

// The three output bytes of one pixel. The first two positions leave the
// vector in one 64-bit move and the third as a 16-bit lane (every
// position is below kOutEntries): two moves out of the vector instead of
// three lane extractions and a pack, about a tenth of the pixel's time.
template <typename T>
inline void outputBytes(const T& t, __m128i k, uint32_t& r, uint32_t& g, uint32_t& b)
{
    const uint64_t low = uint64_t(_mm_cvtsi128_si64(k));
    r = t.out[0][uint32_t(low)];
    g = t.out[1][low >> 32];
    b = t.out[2][_mm_extract_epi16(k, 4)];
}

template <typename T>
void tableRgb32(const T& t, const uint32_t* src, uint32_t* dst, int count)
{
    for (int i = 0; i < count; ++i) {
        const uint32_t w = src[i];
        uint32_t r, g, b;
        outputBytes(t, outputIndices(t, (w >> 16) & 0xFFu, (w >> 8) & 0xFFu, w & 0xFFu), r, g, b);
        dst[i] = (w & 0xFF000000u) | r << 16 | g << 8 | b;
    }
}

template <typename T>
void tableRgb24(const T& t, const uint8_t* src, uint8_t* dst, int count)
{
    for (int i = 0; i < count; ++i, src += 3, dst += 3) {
        uint32_t r, g, b;
        outputBytes(t, outputIndices(t, src[0], src[1], src[2]), r, g, b);
        dst[0] = uint8_t(r);
        dst[1] = uint8_t(g);
        dst[2] = uint8_t(b);
    }
}

template <typename T>
void fillInputTables(T& t, const MatrixShaper& source, const Matrix3& m)
{
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            const double linear = cmsEvalToneCurveFloat(source.curves[size_t(c)], float(v) / 255.0f);
            for (int k = 0; k < 3; ++k)
                t.in[c][v][k] = float(m[size_t(3 * k + c)] * linear);
            t.in[c][v][3] = 0.0f;
        }
}

// Little CMS inverts each output curve as it does for its own transform.
template <typename T>
bool fillOutputTables(T& t, const MatrixShaper& destination)
{
    for (int c = 0; c < 3; ++c) {
        cmsToneCurve* inverse = cmsReverseToneCurve(destination.curves[size_t(c)]);
        if (!inverse)
            return false;
        for (int i = 0; i < kOutEntries; ++i) {
            const double encoded = cmsEvalToneCurveFloat(inverse, float(entryValue(i)));
            t.out[c][i] = uint8_t(std::clamp(std::lround(encoded * 255.0), 0L, 255L));
        }
        cmsFreeToneCurve(inverse);
    }
    return true;
}

// The largest difference of the tables from Little CMS in double
// precision on the test colours; infinity when the reference cannot be
// made.
template <typename T>
double tableError(const T& t, const KsColorProfileRef& from, const KsColorProfileRef& to)
{
    cmsHTRANSFORM exact = createTransform(from, TYPE_RGB_DBL, to, TYPE_RGB_DBL);
    if (!exact)
        return HUGE_VAL;
    const size_t n = kCheckValues.size();
    std::vector<uint8_t> bytes;
    bytes.reserve(3 * n * n * n);
    for (int r : kCheckValues)
        for (int g : kCheckValues)
            for (int b : kCheckValues)
                bytes.insert(bytes.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
    std::vector<double> reference(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        reference[i] = bytes[i] / 255.0;
    cmsDoTransform(exact, reference.data(), reference.data(), cmsUInt32Number(n * n * n));
    cmsDeleteTransform(exact);
    tableRgb24(t, bytes.data(), bytes.data(), int(n * n * n));
    double worst = 0.0;
    for (size_t i = 0; i < bytes.size(); ++i)
        worst = std::max(worst, std::fabs(bytes[i] - std::clamp(reference[i], 0.0, 1.0) * 255.0));
    return worst;
}

} // namespace

KsRgb8Transform::KsRgb8Transform(const KsColorProfileRef& from, const KsColorProfileRef& to)
{
    if (!from || !to || !from->isValid() || !to->isValid())
        throw KsEx("KsRgb8Transform: Missing profile");
    MatrixShaper source, destination;
    Matrix3 fromXyz{};
    if (readMatrixShaper(from->handle(), LCMS_USED_AS_INPUT, source)
        && readMatrixShaper(to->handle(), LCMS_USED_AS_OUTPUT, destination) && inverted(destination.toXyz, fromXyz)) {
        auto tables = std::make_unique<Tables>();
        fillInputTables(*tables, source, product(fromXyz, source.toXyz));
        if (fillOutputTables(*tables, destination) && tableError(*tables, from, to) <= kMaxTableError) {
            m_tables = std::move(tables);
            return;
        }
    }
    m_lcms = std::make_unique<LcmsTransforms>();
    m_lcms->rgb32 = createTransform(from, TYPE_BGRA_8, to, TYPE_BGRA_8);
    m_lcms->rgb24 = createTransform(from, TYPE_RGB_8, to, TYPE_RGB_8);
    if (!m_lcms->rgb32 || !m_lcms->rgb24)
        throw KsEx(QStringLiteral("KsRgb8Transform: No transform from [%1] to [%2]")
                       .arg(from->description(), to->description()));
}

KsRgb8Transform::~KsRgb8Transform() = default;

void KsRgb8Transform::transformRgb32(const uint32_t* src, uint32_t* dst, int count) const
{
    if (count <= 0)
        return;
    if (m_tables)
        tableRgb32(*m_tables, src, dst, count);
    else
        cmsDoTransform(m_lcms->rgb32, src, dst, cmsUInt32Number(count));
}

void KsRgb8Transform::transformRgb24(const uint8_t* src, uint8_t* dst, int count) const
{
    if (count <= 0)
        return;
    if (m_tables)
        tableRgb24(*m_tables, src, dst, count);
    else
        cmsDoTransform(m_lcms->rgb24, src, dst, cmsUInt32Number(count));
}

std::shared_ptr<const KsRgb8Transform> KsRgb8Transform::cached(const KsColorProfileRef& from,
                                                               const KsColorProfileRef& to)
{
    if (!from || !to || !from->isValid() || !to->isValid() || from->guid() == to->guid())
        return nullptr;
    static std::mutex mutex;
    static QHash<KsGUIDPair, std::shared_ptr<const KsRgb8Transform>> transforms;
    const KsGUIDPair key{from->guid(), to->guid()};
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = transforms.constFind(key);
    if (found != transforms.constEnd())
        return found.value();
    // Profiles are renewed only on a change of display or working space:
    // a handful of pairs in a run.
    if (transforms.size() >= 16)
        transforms.clear();
    std::shared_ptr<const KsRgb8Transform> made;
    try {
        made = std::make_shared<const KsRgb8Transform>(from, to);
    } catch (const KsEx&) {
        // Remembered as null: the pair is not tried again while it is kept.
    }
    transforms.insert(key, made);
    return made;
}
