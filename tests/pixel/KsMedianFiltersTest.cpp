#include "core/KsEx.h"
#include "pixel/KsMedianFilters.h"
#include "pixel/KsRowKernels.h"

#include "PlaneTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

using Filter = void (*)(const KsPlanarRef&, KsPlanarRef&);

struct PathRestorer
{
    KsKernelPath saved = ksKernelPath();
    ~PathRestorer() { ksSetKernelPath(saved); }
};

// Signed random samples with repeated values, so that ties and the shrink
// rule's equal magnitudes both occur.
KsPlanarRef randomPlane(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-40, 40);
    return makePlane(w, h, [&](int, int) { return float(d(rng)) * 0.5f; });
}

KsPlanarRef copyOf(const KsPlanarRef& p)
{
    return makePlane(p->width, p->height, [&](int x, int y) { return at(p, x, y); });
}

float nthMedian(std::vector<float> v)
{
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

float shrunk(float m, float c) { return std::fabs(c) > std::fabs(m) ? m : c; }

// The window median with rows and samples clamped into the plane.
std::vector<float> reference2D(const KsPlanarRef& s, int r, bool shrink)
{
    const int w = s->width, h = s->height;
    std::vector<float> out(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::vector<float> win;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    win.push_back(at(s, std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1)));
            const float m = nthMedian(win);
            out[size_t(y) * w + x] = shrink ? shrunk(m, at(s, x, y)) : m;
        }
    return out;
}

// The separable median run on one array from the top, so the column
// medians see rows already written: in place when `inPlace`, else the
// column medians read the untouched source.
std::vector<float> referenceSeparable(const KsPlanarRef& s, const std::vector<float>& before, bool shrink,
                                      bool inPlace)
{
    const int w = s->width, h = s->height;
    std::vector<float> src(size_t(w) * h), d = before;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src[size_t(y) * w + x] = at(s, x, y);
    if (inPlace)
        d = src;
    const std::vector<float>& read = inPlace ? d : src;
    if (w <= 4 || h < 5)
        return src;
    for (int y = 0; y < h; ++y)
        if (y < 2 || y >= h - 2)
            for (int x = 0; x < w; ++x)
                d[size_t(y) * w + x] = src[size_t(y) * w + x];
    for (int y = 2; y <= h - 3; ++y) {
        std::vector<float> v(w);
        for (int x = 0; x < w; ++x) {
            std::vector<float> col;
            for (int k = -2; k <= 2; ++k)
                col.push_back(read[size_t(y + k) * w + x]);
            v[x] = nthMedian(col);
        }
        for (int x = 0; x < w; ++x) {
            std::vector<float> win;
            for (int k = -2; k <= 2; ++k)
                win.push_back(v[std::clamp(x + k, 0, w - 1)]);
            const float m = nthMedian(win);
            float& o = d[size_t(y) * w + x];
            o = shrink ? (std::fabs(m) < std::fabs(o) ? m : o) : m;
        }
    }
    return d;
}

std::vector<float> samples(const KsPlanarRef& p)
{
    std::vector<float> v;
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x)
            v.push_back(at(p, x, y));
    return v;
}

struct Case
{
    const char* name;
    Filter filter;
    int radius; // 0: separable
    bool shrink;
};

const Case kCases[] = {
    {"3x3", ksMedian3x3, 1, false},
    {"5x5", ksMedian5x5, 2, false},
    {"shrink 3x3", ksMedianShrink3x3, 1, true},
    {"shrink 5x5", ksMedianShrink5x5, 2, true},
    {"separable", ksMedianSeparable5, 0, false},
    {"separable shrink", ksMedianSeparable5Shrink, 0, true},
};

std::vector<std::pair<int, int>> sizes()
{
    std::vector<std::pair<int, int>> s;
    for (int w = 1; w <= 9; ++w)
        for (int h = 1; h <= 9; ++h)
            s.push_back({w, h});
    s.push_back({64, 37});
    return s;
}

} // namespace

// Every filter, every size from 1 x 1 to 9 x 9 and one larger plane (all
// border paths, the four-sample body and the tail), on the vector and the
// scalar path, into a separate plane and in place.
TEST(KsMedianFiltersTest, EveryFilterMatchesSelectionReference)
{
    PathRestorer restore;
    for (KsKernelPath path : {KsKernelPath::Scalar, ksBestKernelPath()}) {
        ksSetKernelPath(path);
        unsigned seed = 1;
        for (const auto& [w, h] : sizes()) {
            const KsPlanarRef src = randomPlane(w, h, seed++);
            const KsPlanarRef initial = randomPlane(w, h, seed++);
            for (const Case& c : kCases) {
                SCOPED_TRACE(testing::Message() << c.name << " " << w << "x" << h << " path " << int(path));
                const std::vector<float> expected =
                    c.radius ? reference2D(src, c.radius, c.shrink)
                             : referenceSeparable(src, samples(initial), c.shrink, false);
                KsPlanarRef dst = copyOf(initial);
                c.filter(src, dst);
                EXPECT_EQ(samples(dst), expected);

                KsPlanarRef same = copyOf(src);
                c.filter(same, same);
                const std::vector<float> inPlace =
                    c.radius ? expected : referenceSeparable(src, {}, c.shrink, true);
                EXPECT_EQ(samples(same), inPlace);
            }
        }
    }
}

namespace {

// The 3 x 3 median's bits as the plain four-lane form gives them: each
// window row padded by its end samples, the column sorts four at a time
// from column -1 and the rest with std::min and std::max, the medians four
// at a time from column 0 and the rest likewise (all one by one on the
// scalar path). The forms differ on signed zeros and NaNs.
std::vector<float> plainMedian3x3(const KsPlanarRef& src, bool lanes)
{
    const int w = src->width, h = src->height;
    auto sample = [&](int x, int y) { return at(src, std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)); };
    auto lmin = [](float a, float b) { return a < b ? a : b; };
    auto lmax = [](float a, float b) { return a > b ? a : b; };
    auto smin = [](float a, float b) { return std::min(a, b); };
    auto smax = [](float a, float b) { return std::max(a, b); };
    std::vector<float> out;
    std::vector<float> lo(size_t(w + 2)), mid(size_t(w + 2)), hi(size_t(w + 2));
    const int sortLanes = lanes ? -1 + 4 * ((w + 2) / 4) : -1;
    const int medianLanes = lanes ? w - w % 4 : 0;
    for (int y = 0; y < h; ++y) {
        for (int x = -1; x <= w; ++x) {
            const bool v = x < sortLanes;
            const auto mn = v ? +lmin : +smin;
            const auto mx = v ? +lmax : +smax;
            const float a = sample(x, y - 1), b = sample(x, y), d = sample(x, y + 1);
            const float l = mn(a, b), u = mx(a, b);
            lo[size_t(x + 1)] = mn(l, d);
            hi[size_t(x + 1)] = mx(u, d);
            mid[size_t(x + 1)] = mx(l, mn(u, d));
        }
        for (int x = 0; x < w; ++x) {
            const bool v = x < medianLanes;
            const auto mn = v ? +lmin : +smin;
            const auto mx = v ? +lmax : +smax;
            auto med3 = [&](float a, float b, float c) { return mx(mn(a, b), mn(mx(a, b), c)); };
            const size_t i = size_t(x + 1);
            const float l = mx(mx(lo[i - 1], lo[i]), lo[i + 1]);
            const float u = mn(mn(hi[i - 1], hi[i]), hi[i + 1]);
            out.push_back(med3(l, med3(mid[i - 1], mid[i], mid[i + 1]), u));
        }
    }
    return out;
}

std::vector<uint32_t> bitsOf(const std::vector<float>& v)
{
    std::vector<uint32_t> b(v.size());
    std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
    return b;
}

} // namespace

// Bit for bit on every kernel path, on samples of zeros of both signs,
// NaNs and infinities: into another plane (which reads the source rows in
// place, here a window of a larger buffer whose surroundings must not
// leak in), in place, and through the plane wrappers.
TEST(KsMedianFiltersTest, Median3x3KeepsEveryFormsBits)
{
    PathRestorer restore;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f, -0.0f, 0.0f, -0.0f, 1.0f, -1.0f, nan, inf, -inf, 2.5f};
    unsigned seed = 90;
    for (KsKernelPath path : {KsKernelPath::Scalar, KsKernelPath::Sse2, KsKernelPath::Avx2}) {
        ksSetKernelPath(path);
        const bool lanes = ksKernelPath() != KsKernelPath::Scalar;
        for (int w = 1; w <= 21; w += (w < 12 ? 1 : 3))
            for (int h : {1, 2, 3, 7}) {
                SCOPED_TRACE(testing::Message() << "path " << int(path) << " " << w << "x" << h);
                std::mt19937 rng(seed++);
                KsPlanarRef big = makePlane(w + 4, h + 4, [&](int, int) { return values[rng() % 10]; }, 2);
                const KsRect inner(2, 2, w + 2, h + 2);
                const KsPlanarRef src = KsPlanarRef(new KsPlanarData(big.get(), inner));
                const std::vector<uint32_t> expected = bitsOf(plainMedian3x3(src, lanes));
                KsPlanarRef apart = KsPlanarData::createSinglePlane(w, h);
                ksMedian3x3(src, apart);
                EXPECT_EQ(bitsOf(samples(apart)), expected);
                KsPlanarRef into = KsPlanarData::create(2, w, h);
                ksMedian3x3Planes(src, 0, into, 1);
                EXPECT_EQ(bitsOf(samples(KsPlanarData::planeView(into, 1))), expected);
                KsPlanarRef same = copyOf(src);
                ksMedian3x3InPlace(same);
                EXPECT_EQ(bitsOf(samples(same)), expected);
            }
    }
}

// In place, the separable median's column medians see the rows above
// already filtered; a separate destination does not.
TEST(KsMedianFiltersTest, SeparableInPlaceSeesFilteredRowsAbove)
{
    const KsPlanarRef src = randomPlane(12, 11, 99);
    KsPlanarRef apart = KsPlanarData::createSinglePlane(12, 11);
    ksMedianSeparable5(src, apart);
    KsPlanarRef same = copyOf(src);
    ksMedianSeparable5(same, same);
    EXPECT_NE(samples(apart), samples(same));
    EXPECT_EQ(samples(same), referenceSeparable(src, {}, false, true));
}

TEST(KsMedianFiltersTest, OutlierRemovedUnlessShrinkKeepsSmallerCentre)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        KsPlanarRef src = makePlane(9, 9, [](int, int) { return 5.0f; });
        src->row(0, 4)[4] = 80.0f;
        KsPlanarRef dst = KsPlanarData::createSinglePlane(9, 9);
        dst->fill(1.0f);
        c.filter(src, dst);
        // Shrink forms keep a centre smaller in magnitude than the median.
        src->row(0, 4)[4] = -2.0f;
        KsPlanarRef dst2 = KsPlanarData::createSinglePlane(9, 9);
        dst2->fill(-2.0f);
        c.filter(src, dst2);
        if (c.radius == 0 && c.shrink) {
            // The smaller magnitude of median and existing destination.
            EXPECT_EQ(at(dst, 4, 4), 1.0f);
            EXPECT_EQ(at(dst2, 4, 4), -2.0f);
        } else {
            EXPECT_EQ(at(dst, 4, 4), 5.0f);
            EXPECT_EQ(at(dst2, 4, 4), c.shrink ? -2.0f : 5.0f);
        }
    }
}

// Wrappers address the right planes and leave the others alone.
TEST(KsMedianFiltersTest, PlaneWrappers)
{
    const KsPlanarRef src = makePlane(7, 6, [](int x, int y) { return float((x * 7 + y * 3) % 11); }, 3);
    KsPlanarRef expected = KsPlanarData::createSinglePlane(7, 6);
    const KsPlanarRef plane1 = KsPlanarData::planeView(src, 1);
    ksMedian5x5(plane1, expected);

    KsPlanarRef dst = KsPlanarData::create(3, 7, 6);
    dst->fill(-1.0f);
    ksMedian5x5Planes(src, 1, dst, 2);
    EXPECT_EQ(samples(KsPlanarData::planeView(dst, 2)), samples(expected));
    EXPECT_EQ(samples(KsPlanarData::planeView(dst, 0)), std::vector<float>(42, -1.0f));

    KsPlanarRef buffer = makePlane(7, 6, [](int x, int y) { return float((x * 7 + y * 3) % 11); }, 3);
    ksMedian5x5InPlace(buffer, 1);
    EXPECT_EQ(samples(KsPlanarData::planeView(buffer, 1)), samples(expected));
    EXPECT_EQ(samples(KsPlanarData::planeView(buffer, 2)), samples(KsPlanarData::planeView(src, 2)));

    KsPlanarRef all = makePlane(7, 6, [](int x, int y) { return float((x * 7 + y * 3) % 11); }, 3);
    ksMedian3x3AllInPlace(all);
    KsPlanarRef into = KsPlanarData::create(2, 7, 6);
    ksMedian3x3AllPlanes(src, into);
    for (int p = 0; p < 3; ++p) {
        KsPlanarRef one = KsPlanarData::createSinglePlane(7, 6);
        ksMedian3x3(KsPlanarData::planeView(src, p), one);
        EXPECT_EQ(samples(KsPlanarData::planeView(all, p)), samples(one)) << p;
        if (p < 2) {
            EXPECT_EQ(samples(KsPlanarData::planeView(into, p)), samples(one)) << p;
        }
    }
}

// Planes without rows or samples, and a single row: nothing is read or
// written outside them (the sanitizer build checks). Planes of different
// sizes are refused.
TEST(KsMedianFiltersTest, EmptyAndSingleRowPlanes)
{
    for (const auto& [w, h] : {std::pair{0, 0}, {5, 0}, {0, 5}, {6000, 1}, {1, 300}}) {
        for (const Case& c : kCases) {
            KsPlanarRef p = makePlane(w, h, [](int x, int y) { return float(x % 5 + y % 3); });
            const std::vector<float> before = samples(p);
            KsPlanarRef same = p;
            c.filter(p, same);
            if (c.radius == 0) {
                EXPECT_EQ(samples(p), before) << c.name;
            }
        }
    }
    for (const Case& c : kCases) {
        const KsPlanarRef src = KsPlanarData::createSinglePlane(6, 6);
        KsPlanarRef dst = KsPlanarData::createSinglePlane(6, 5);
        EXPECT_THROW(c.filter(src, dst), KsEx) << c.name;
    }
}
