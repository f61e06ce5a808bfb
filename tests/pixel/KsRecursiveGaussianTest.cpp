#include "pixel/KsPlaneFilters.h"
#include "pixel/KsRecursiveGaussian.h"
#include "pixel/KsRowKernels.h"

#include "PlaneTestUtil.h"
#include "support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

namespace {

struct PathRestorer
{
    KsKernelPath saved = ksKernelPath();
    ~PathRestorer() { ksSetKernelPath(saved); }
};

// The recursion in double precision, straight from its formulas.
struct Reference
{
    double c[3];
    double b;

    explicit Reference(double s)
    {
        const double q = s >= 2.5 ? 0.98711 * s - 0.96330 : 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * std::max(s, 0.5));
        const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q * q + 0.422205 * q * q * q;
        c[0] = (2.44413 * q + 2.85619 * q * q + 1.26661 * q * q * q) / b0;
        c[1] = -(1.4281 * q * q + 1.26661 * q * q * q) / b0;
        c[2] = 0.422205 * q * q * q / b0;
        b = 1.0 - (c[0] + c[1] + c[2]);
    }

    // Causal then anticausal over n values spaced `stride` apart.
    void filter(double* v, int n, int stride) const
    {
        double y1 = v[0], y2 = y1, y3 = y1;
        for (int k = 0; k < n; ++k) {
            const double w = b * v[k * stride] + c[0] * y1 + c[1] * y2 + c[2] * y3;
            v[k * stride] = w;
            y3 = y2;
            y2 = y1;
            y1 = w;
        }
        y1 = y2 = y3 = v[(n - 1) * stride];
        for (int k = n - 1; k >= 0; --k) {
            const double y = b * v[k * stride] + c[0] * y1 + c[1] * y2 + c[2] * y3;
            v[k * stride] = y;
            y3 = y2;
            y2 = y1;
            y1 = y;
        }
    }

    std::vector<double> blur(const KsPlanarRef& p, bool rows, bool columns) const
    {
        const int w = p->width, h = p->height;
        std::vector<double> v(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                v[size_t(y) * w + x] = at(p, x, y);
        if (rows)
            for (int y = 0; y < h; ++y)
                filter(&v[size_t(y) * w], w, 1);
        if (columns)
            for (int x = 0; x < w; ++x)
                filter(&v[x], h, w);
        return v;
    }
};

KsPlanarRef randomPlane(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.0f, 256.0f);
    return makePlane(w, h, [&](int, int) { return d(rng); });
}

KsPlanarRef copyOf(const KsPlanarRef& p)
{
    return makePlane(p->width, p->height, [&](int x, int y) { return at(p, x, y); });
}

void expectSame(const KsPlanarRef& a, const KsPlanarRef& b)
{
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x)
            ASSERT_EQ(at(a, x, y), at(b, x, y)) << x << "," << y;
}

using Blur = void (*)(const KsPlanarRef&, KsPlanarRef&, float);

} // namespace

// Impulse responses of the whole blur, of the row passes and of the column
// passes against the double-precision recursion, including the edge
// starts (the spike sits near a corner).
TEST(KsRecursiveGaussianTest, ImpulseResponsesMatchTheRecursion)
{
    for (float sigma : {0.6f, 2.5f, 8.0f, 30.0f}) {
        const int w = 2 * int(4 * sigma) + 23, h = w - 6;
        KsPlanarRef spike = makePlane(w, h, [&](int x, int y) { return x == w / 2 && y == h / 3 ? 1000.0f : 0.0f; });
        spike->row(0, 1)[2] = 500.0f;
        const Reference ref(sigma);
        const struct
        {
            Blur blur;
            bool rows, columns;
        } forms[] = {{ksGaussianBlurPlane, true, true}, {ksGaussianBlurRows, true, false}, {ksGaussianBlurColumns, false, true}};
        for (const auto& f : forms) {
            SCOPED_TRACE(testing::Message() << "sigma " << sigma << " rows " << f.rows << " columns " << f.columns);
            KsPlanarRef out = KsPlanarData::createSinglePlane(w, h);
            f.blur(spike, out, sigma);
            const std::vector<double> expected = ref.blur(spike, f.rows, f.columns);
            const double peak = *std::max_element(expected.begin(), expected.end());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_NEAR(at(out, x, y), expected[size_t(y) * w + x], 1e-4 * peak) << x << "," << y;
        }
    }
}

TEST(KsRecursiveGaussianTest, ConstantPlaneStaysConstant)
{
    for (float sigma : {0.51f, 0.6f, 2.5f, 8.0f, 30.0f}) {
        KsPlanarRef p = makePlane(37, 23, [](int, int) { return 173.25f; });
        ksGaussianBlurPlane(p, p, sigma);
        KsChunkyRef c = KsChunkyData::create(9, 7);
        c->fill(KsPixel(10.0f, 20.0f, 30.0f, 256.0f));
        ksGaussianBlurChunky(c, c, sigma);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                ASSERT_NEAR(at(p, x, y), 173.25f, 173.25f * 1e-5f) << sigma;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) {
                const KsPixel& q = *c->pixelAt(y, x);
                ASSERT_NEAR(q.r, 10.0f, 1e-4f);
                ASSERT_NEAR(q.b, 30.0f, 3e-4f);
                ASSERT_NEAR(q.a, 256.0f, 256.0f * 1e-5f);
            }
    }
}

// Every form gives the same samples in place as into another plane, on
// the vector (two- and four-lane) and the scalar column steps alike.
TEST(KsRecursiveGaussianTest, InPlaceEqualsOutOfPlace)
{
    PathRestorer restore;
    const KsPlanarRef src = randomPlane(23, 17, 5);
    for (const KsKernelPath path : {KsKernelPath::Sse2, ksBestKernelPath()}) {
        for (Blur blur : {ksGaussianBlurPlane, ksGaussianBlurRows, ksGaussianBlurColumns}) {
            ksSetKernelPath(path);
            KsPlanarRef apart = KsPlanarData::createSinglePlane(23, 17);
            blur(src, apart, 3.0f);
            KsPlanarRef same = copyOf(src);
            blur(same, same, 3.0f);
            expectSame(apart, same);
            ksSetKernelPath(KsKernelPath::Scalar);
            KsPlanarRef scalar = KsPlanarData::createSinglePlane(23, 17);
            blur(src, scalar, 3.0f);
            expectSame(apart, scalar);
        }
    }
}

// Four rows filtered together give each row exactly what it gets alone,
// from the smallest sigma to one whose poles lie close to 1, and on rows
// of one sample.
TEST(KsRecursiveGaussianTest, FourRowsAtOnceEqualOneRowAtATime)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(0.0f, 256.0f);
    for (const int count : {1, 7, 384})
        for (const float sigma : {0.6f, 4.0f, 30.0f}) {
            SCOPED_TRACE(testing::Message() << "count " << count << " sigma " << sigma);
            double c[3];
            ksGaussianCoefficients(sigma, c);
            std::vector<float> src(4 * size_t(count)), scratch(src.size()), four(src.size()), one(src.size());
            for (float& v : src)
                v = d(rng);
            src[size_t(count) / 2] = 1e6f;
            const float* from[4];
            float* causal[4];
            float* to[4];
            for (int i = 0; i < 4; ++i) {
                from[i] = &src[size_t(i) * count];
                causal[i] = &scratch[size_t(i) * count];
                to[i] = &four[size_t(i) * count];
            }
            ksGaussianRows4(from, causal, to, c, count);
            std::vector<float> rowScratch(static_cast<size_t>(count));
            for (int i = 0; i < 4; ++i)
                ksGaussianRow(from[i], rowScratch.data(), &one[size_t(i) * count], c, count);
            for (size_t k = 0; k < one.size(); ++k)
                ASSERT_EQ(one[k], four[k]) << k;
        }
}

// Eight rows filtered together on AVX2 give each row exactly what it gets
// alone, on rows of every length up to 37 (whole blocks of four columns
// and tails) and of a tile's width, with a spike, zeros and rows of a
// constant among them; also with the destination rows as the scratch
// rows, and in place.
TEST(KsRecursiveGaussianTest, EightRowsAtOnceEqualOneRowAtATime)
{
    if (ksBestKernelPath() != KsKernelPath::Avx2)
        GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> d(0.0f, 256.0f);
    std::vector<int> counts(37);
    std::iota(counts.begin(), counts.end(), 1);
    counts.push_back(384);
    for (const int count : counts)
        for (const float sigma : {0.6f, 4.0f, 30.0f}) {
            SCOPED_TRACE(testing::Message() << "count " << count << " sigma " << sigma);
            double c[3];
            ksGaussianCoefficients(sigma, c);
            const size_t n = size_t(count);
            std::vector<float> src(8 * n), scratch(src.size()), eight(src.size()), one(src.size());
            for (float& v : src)
                v = d(rng);
            src[n / 2] = 1e6f;
            std::fill(src.begin() + 3 * std::ptrdiff_t(n), src.begin() + 4 * std::ptrdiff_t(n), 0.0f);
            std::fill(src.begin() + 6 * std::ptrdiff_t(n), src.begin() + 7 * std::ptrdiff_t(n), 17.25f);
            const float* from[8];
            float* causal[8];
            float* to[8];
            for (size_t i = 0; i < 8; ++i) {
                from[i] = &src[i * n];
                causal[i] = &scratch[i * n];
                to[i] = &eight[i * n];
            }
            ksGaussianRows8Avx2(from, causal, to, c, count);
            std::vector<float> rowScratch(n);
            for (size_t i = 0; i < 8; ++i)
                ksGaussianRow(from[i], rowScratch.data(), &one[i * n], c, count);
            for (size_t k = 0; k < one.size(); ++k)
                ASSERT_EQ(one[k], eight[k]) << k;
            // The destination as the scratch rows, and in place.
            std::fill(eight.begin(), eight.end(), -1.0f);
            ksGaussianRows8Avx2(from, to, to, c, count);
            ASSERT_EQ(one, eight);
            std::vector<float> inPlace = src;
            for (size_t i = 0; i < 8; ++i)
                to[i] = &inPlace[i * n];
            ksGaussianRows8Avx2(to, to, to, c, count);
            ASSERT_EQ(one, inPlace);
        }
}

// The plane blur gives the same bits on every path for heights that take
// rows eight, four and one at a time, and widths that take columns
// sixteen and eight at a time, with and without columns left over; also
// on a plane too large to take its columns a strip at a time.
TEST(KsRecursiveGaussianTest, EveryPathGivesTheSameBlur)
{
    PathRestorer restore;
    std::vector<std::pair<int, int>> sizes = {{700, 403}};
    for (const int h : {1, 3, 4, 7, 8, 12, 13, 21})
        for (const int w : {1, 5, 8, 9, 16, 23, 24, 31, 40, 47})
            sizes.emplace_back(w, h);
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        const KsPlanarRef src = randomPlane(w, h, unsigned(7 * h + w));
        KsPlanarRef expected = KsPlanarData::createSinglePlane(w, h);
        ksSetKernelPath(KsKernelPath::Scalar);
        ksGaussianBlurPlane(src, expected, 4.0f);
        for (const KsKernelPath path : {KsKernelPath::Sse2, ksBestKernelPath()}) {
            ksSetKernelPath(path);
            KsPlanarRef out = KsPlanarData::createSinglePlane(w, h);
            ksGaussianBlurPlane(src, out, 4.0f);
            expectSame(expected, out);
        }
    }
}

TEST(KsRecursiveGaussianTest, SmallSigmaUsesFixedKernels)
{
    const KsPlanarRef src = randomPlane(19, 11, 8);
    KsPlanarRef fixed = KsPlanarData::createSinglePlane(19, 11);
    ksSmoothPlanes(src, fixed, 0.5f);
    KsPlanarRef half = KsPlanarData::createSinglePlane(19, 11);
    ksGaussianBlurPlane(src, half, 0.5f);
    expectSame(fixed, half);
    KsPlanarRef above = KsPlanarData::createSinglePlane(19, 11);
    ksGaussianBlurPlane(src, above, 0.5001f);
    EXPECT_NE(at(above, 5, 5), at(half, 5, 5));

    // Chunky buffers: below 0.5 the three-tap smoothing with centre weight
    // 1 - 2.5 sigma^3.
    KsChunkyRef c = KsChunkyData::create(6, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            *c->pixelAt(y, x) = KsPixel(float(x * y), float(x + y), float(x), 1.0f);
    KsChunkyRef expected = KsChunkyData::create(6, 5);
    ksBlurChunky3(c, expected, 1.0f - 2.5f * 0.4f * 0.4f * 0.4f);
    KsChunkyRef out = KsChunkyData::create(6, 5);
    ksGaussianBlurChunky(c, out, 0.4f);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(out->pixelAt(y, x)->r, expected->pixelAt(y, x)->r);
}

// Each component of a chunky blur is the planar blur of that component.
TEST(KsRecursiveGaussianTest, ChunkyComponentsFollowThePlaneBlur)
{
    const KsPlanarRef planes = makePlane(21, 13, [](int x, int y) { return float((x * 31 + y * 17) % 29); }, 4);
    KsChunkyRef c = KsChunkyData::create(21, 13);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 21; ++x)
            *c->pixelAt(y, x) = KsPixel(at(planes, x, y, 0), at(planes, x, y, 1), at(planes, x, y, 2), at(planes, x, y, 3));
    ksGaussianBlurChunky(c, c, 2.0f);
    KsPlanarRef blurred = KsPlanarData::create(4, 21, 13);
    ksGaussianBlurPlanes(planes, blurred, 2.0f);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 21; ++x) {
            const KsPixel& q = *c->pixelAt(y, x);
            const float v[4] = {q.r, q.g, q.b, q.a};
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(v[k], at(blurred, x, y, k), 1e-3f) << k << " " << x << "," << y;
        }
}

TEST(KsRecursiveGaussianTest, ColumnsRectStaysInsideItsRectangle)
{
    const KsPlanarRef src = randomPlane(30, 20, 3);
    KsPlanarRef dst = KsPlanarData::createSinglePlane(30, 20);
    dst->fill(-7.0f);
    const KsRect rect(4, 3, 19, 17);
    ksGaussianBlurColumnsRect(src, rect, dst, 1.0f);

    // The rectangle as a plane of its own, blurred down its columns.
    KsPlanarRef inner = makePlane(rect.width(), rect.height(), [&](int x, int y) { return at(src, x + rect.left, y + rect.top); });
    ksGaussianBlurColumns(inner, inner, 1.0f);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            if (rect.contains(x, y))
                ASSERT_EQ(at(dst, x, y), at(inner, x - rect.left, y - rect.top)) << x << "," << y;
            else
                ASSERT_EQ(at(dst, x, y), -7.0f) << x << "," << y;
        }

    const KsPlanarRef small = KsPlanarData::createSinglePlane(10, 20);
    for (const KsRect& bad : {KsRect(0, 0, 31, 5), KsRect(-1, 0, 5, 5), KsRect(0, 15, 5, 21)}) {
        const QString message = messageOf([&] { ksGaussianBlurColumnsRect(src, bad, dst, 1.0f); });
        EXPECT_TRUE(message.startsWith("ksGaussianBlurColumnsRect: Rectangle")) << message.toStdString();
    }
    EXPECT_FALSE(messageOf([&] { ksGaussianBlurColumnsRect(small, KsRect(0, 0, 12, 5), dst, 1.0f); }).isEmpty());
}

// Planes of one row or one column take their histories from themselves
// and read nothing outside (the sanitizer build checks).
TEST(KsRecursiveGaussianTest, SingleRowAndColumnPlanes)
{
    for (const auto& [w, h] : {std::pair{1, 40}, {40, 1}, {1, 1}, {6000, 1}, {0, 0}}) {
        KsPlanarRef p = makePlane(w, h, [](int x, int y) { return float(x + y); });
        const Reference ref(4.0);
        const std::vector<double> expected = ref.blur(p, true, true);
        ksGaussianBlurPlane(p, p, 4.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_NEAR(at(p, x, y), expected[size_t(y) * w + x], 1e-3 + 1e-5 * std::fabs(expected[size_t(y) * w + x]));
        KsChunkyRef c = KsChunkyData::create(w, h);
        c->fill(KsPixel(1.0f, 2.0f, 3.0f, 4.0f));
        ksGaussianBlurChunky(c, c, 4.0f);
    }
}
