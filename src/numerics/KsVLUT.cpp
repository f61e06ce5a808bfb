/*
 * Evaluates a curve held as parallel x and y lists, inverts it, and builds it from another table,
 * from Bezier pieces or from a tagged stream. Evaluation finds the interval, clamps the input to
 * it and interpolates; in spline mode the first call also computes second derivatives under a lock
 * shared by all tables. Editing a point clears the prepared flag, so the next spline evaluation
 * computes them anew. clear() turns spline mode off, so builders set it afterwards.
 */
#include "numerics/KsVLUT.h"

#include "core/KsMutex.h"
#include "core/KsEx.h"
#include "core/KsMutexLocker.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "numerics/KsLUT.h"
#include "numerics/KsQuadBezier.h"

#include <algorithm>
#include <cmath>

namespace {

const int kMaxBracketSteps = 256;

KsMutex& splineMutex()
{
    static KsMutex mutex;
    return mutex;
}

float clampTo(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

} // namespace

KsVLUT::KsVLUT(const KsVLUT& other) : m_spline(other.m_spline), m_x(other.m_x), m_y(other.m_y)
{
    // The second derivatives are stable only once published.
    if (other.m_prepared.load(std::memory_order_acquire)) {
        m_d2 = other.m_d2;
        // Relaxed is enough, as no other thread can see an object under construction. An
        // unprepared source leaves the flag false, and the copy computes its own list.
        m_prepared.store(true, std::memory_order_relaxed);
    }
}

KsVLUT& KsVLUT::operator=(const KsVLUT& other)
{
    if (this == &other)
        return *this;
    m_spline = other.m_spline;
    m_x = other.m_x;
    m_y = other.m_y;
    // Read once, so that list and flag agree even if another thread finishes preparing the source
    // in between.
    const bool prepared = other.m_prepared.load(std::memory_order_acquire);
    m_d2 = prepared ? other.m_d2 : QList<float>();
    m_prepared.store(prepared, std::memory_order_release);
    return *this;
}

void KsVLUT::clear()
{
    m_x.clear();
    m_y.clear();
    m_d2.clear();
    m_spline = false;
    m_prepared.store(false);
}

void KsVLUT::addPoint(float x, float y)
{
    if (m_x.isEmpty() || x >= m_x.last()) {
        m_x.append(x);
        m_y.append(y);
    } else {
        // Finds the first x greater than the new one: adding 1 to 0, 1, 2 gives index 2.
        const int i = static_cast<int>(std::upper_bound(m_x.cbegin(), m_x.cend(), x) - m_x.cbegin());
        m_x.insert(i, x);
        m_y.insert(i, y);
    }
    m_prepared.store(false);
}

// Does not move the point, so v must stay between the neighbouring positions for the interval
// search to work.
void KsVLUT::setX(int i, float v)
{
    m_x[i] = v;
    m_prepared.store(false);
}

void KsVLUT::setY(int i, float v)
{
    m_y[i] = v;
    m_prepared.store(false);
}

void KsVLUT::scaleY(float f)
{
    for (float& v : m_y)
        v *= f;
    m_prepared.store(false);
}

float KsVLUT::minY() const
{
    return m_y.isEmpty() ? 0.0f : *std::min_element(m_y.cbegin(), m_y.cend());
}

float KsVLUT::maxY() const
{
    return m_y.isEmpty() ? 0.0f : *std::max_element(m_y.cbegin(), m_y.cend());
}

// Bisects for the last x not above the input, but stops short of the last point, so lo + 1 is
// valid from two points up. For positions 0, 1, 2, inputs 1 and 5 both give 1.
int KsVLUT::searchInterval(float x) const
{
    int lo = 0, hi = m_x.size() - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (m_x.at(mid) > x)
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

int KsVLUT::intervalIndex(float x) const
{
    return m_x.size() < 3 ? 0 : searchInterval(x);
}

bool KsVLUT::isStrictlyIncreasing() const
{
    for (int i = 1; i < m_y.size(); ++i)
        if (m_y.at(i - 1) >= m_y.at(i))
            return false;
    return true;
}

// Checked again under the lock, so that only one thread builds the table,
// and published only once complete.
void KsVLUT::prepareSpline() const
{
    KsMutexLocker locker(splineMutex());
    if (m_prepared.load(std::memory_order_acquire))
        return;
    const int n = m_x.size();
    QVector<float> d2(n, 0.0f), u(n, 0.0f);
    const QList<float>& x = m_x;
    const QList<float>& y = m_y;
    // Forward sweep of the tridiagonal system: d2 holds elimination factors for now, u the reduced
    // right-hand side. For (0,0), (1,1), (2,0), s is 0.5 and q is 2, so d2[1] = -0.25 and u[1] =
    // -3.
    for (int i = 1; i <= n - 2; ++i) {
        const float s = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const float q = s * d2[i - 1] + 2.0f;
        d2[i] = (s - 1.0f) / q;
        u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = (6.0f * u[i] / (x[i + 1] - x[i - 1]) - s * u[i - 1]) / q;
    }
    // Back substitution runs downwards because each value needs its right neighbour; in the
    // example d2[1] becomes -3. Both ends stay 0, as a natural spline requires.
    for (int i = n - 2; i >= 0; --i)
        d2[i] = d2[i] * d2[i + 1] + u[i];
    m_d2 = d2.toList();
    m_prepared.store(true, std::memory_order_release);
}

float KsVLUT::operator()(float x) const
{
    const int lo = searchInterval(x);
    const float a = m_x.at(lo), b = m_x.at(lo + 1);
    // With x as the first argument, std::min and std::max both hand back a NaN x rather than the
    // bound.
    x = std::min(x, b);
    x = std::max(x, a);
    const float h = b - a;
    const float c = 1.0f / h;
    const float A = (b - x) * c, B = (x - a) * c;
    const float v = A * m_y.at(lo) + B * m_y.at(lo + 1);
    if (!m_spline)
        return v;
    // Pairs with the release store in prepareSpline(): a thread that sees the flag also sees the
    // finished list, without locking.
    if (!m_prepared.load(std::memory_order_acquire))
        prepareSpline();
    // The cubic terms vanish at both ends of the interval, so the curve passes through the points.
    // For (0,0), (1,1), (2,0) at x = 0.5, the linear 0.5 gains 0.375 * 3 / 6 = 0.1875.
    return v + ((A * A * A - A) * m_d2.at(lo) + (B * B * B - B) * m_d2.at(lo + 1)) * h * h / 6.0f;
}

void KsVLUT::apply(const float* in, float* out, int n) const
{
    for (int i = 0; i < n; ++i)
        out[i] = (*this)(in[i]);
}

// Returns a value, not a slope: the height at x of the line through the last two points. After
// (1,2) and (3,6), x = 4 gives 8.
float KsVLUT::slopeAbove(float x) const
{
    const int n = m_x.size();
    return m_y.at(n - 1) + ((x - m_x.at(n - 1)) / (m_x.at(n - 1) - m_x.at(n - 2))) * (m_y.at(n - 1) - m_y.at(n - 2));
}

float KsVLUT::slopeBelow(float x) const
{
    return m_y.at(0) + ((x - m_x.at(0)) / (m_x.at(1) - m_x.at(0))) * (m_y.at(1) - m_y.at(0));
}

float KsVLUT::evalExtrapolated(float x) const
{
    if (x > m_x.last())
        return slopeAbove(x);
    if (x < m_x.first())
        return slopeBelow(x);
    return (*this)(x);
}

float KsVLUT::evalExtrapolatedAbove(float x) const
{
    return x > m_x.last() ? slopeAbove(x) : (*this)(x);
}

float KsVLUT::evalExtrapolatedBelow(float x) const
{
    return x < m_x.first() ? slopeBelow(x) : (*this)(x);
}

// Brackets the target between a and b, then leaves the rest to the root finder. The search
// presumes ascending y values; negative and NaN targets count as 0.
float KsVLUT::inverse(float target, float tolerance) const
{
    const float t = std::isnan(target) ? 0.0f : std::max(target, 0.0f);
    const int n = m_y.size();
    int lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (m_y.at(mid) > t)
            hi = mid;
        else
            lo = mid;
    }
    const float a = m_x.at(lo);
    float b = m_x.at(lo + 1);
    // Widen the upper end while the table stays at or below the target. It
    // cannot rise past it where widening does not move the end up (b <= 0)
    // or beyond the top of a flat or falling last segment.
    const bool risesAtTop = m_y.at(n - 1) > m_y.at(n - 2);
    // The negated test treats a NaN value as not yet above the target. For (0,0), (1,1) and target
    // 3, b goes 1, 1.6, 2.56, 4.096, where the loop ends.
    for (int step = 0; !(evalExtrapolated(b) > t); ++step) {
        if (b <= 0.0f || (b >= m_x.last() && !risesAtTop) || !std::isfinite(b) || step >= kMaxBracketSteps)
            return b;
        b *= 1.6f;
    }
    const VLUTInvertFunc f(this);
    return static_cast<float>(KsMath::solve(f, t, a, b, tolerance));
}

void KsVLUT::fromLUT(const KsLUT& lut)
{
    clear();
    for (int i = 0; i < lut.size(); ++i)
        addPoint(lut.x(i), lut.y(i));
    m_spline = lut.spline();
}

// v is a height from contrast 1 up and a position below it: with lowerRange 0.5, contrast 2 gives
// (0.375, 0.25) and contrast 0.5 gives (0.25, 0.375).
KsPointF KsVLUT::contrastLowerJoin(float contrast, float lowerRange)
{
    const float v = (1.0f - lowerRange) * 0.5f;
    if (contrast >= 1.0f)
        return KsPointF((v - 0.5f) / contrast + 0.5f, v);
    return KsPointF(v, 0.5f + (v - 0.5f) * contrast);
}

KsPointF KsVLUT::contrastUpperJoin(float contrast, float upperRange)
{
    const float v = upperRange * 0.5f + 0.5f;
    if (contrast >= 1.0f)
        return KsPointF((v - 0.5f) / contrast + 0.5f, v);
    return KsPointF(v, 0.5f + (v - 0.5f) * contrast);
}

void KsVLUT::makeContrastCurve(float contrast, float lowerRange, float upperRange)
{
    clear();
    if (contrast < 1.0f) {
        addPoint(0.0f, 0.5f - 0.5f * contrast);
        addPoint(1.0f, 0.5f + 0.5f * contrast);
        return;
    }
    const auto L = [contrast](float v) { return KsPointF((v - 0.5f) / contrast + 0.5f, v); };
    const float lower = std::min(clampTo(lowerRange, 0.0f, 1.0f), 0.995f);
    const float upper = std::min(clampTo(upperRange, 0.0f, 1.0f), 0.995f);
    // The toe joins the middle line at height f, and g is a quarter of f: lower 0.2 gives 0.4 and
    // 0.1. L(g) lies on that line too, so the toe meets it without a kink; h and k mirror this at
    // the top.
    const float f = (1.0f - lower) * 0.5f;
    const float g = (1.0f - ((1.0f - lower) * 0.75f + lower)) * 0.5f;
    QList<KsPointF> toe = KsQuadBezier(KsPointF(0.0f, 0.0f), L(g), L(f)).sample(8);
    const float h = upper * 0.5f + 0.5f;
    const float k = ((1.0f - upper) * 0.75f + upper) * 0.5f + 0.5f;
    QList<KsPointF> shoulder = KsQuadBezier(L(h), L(k), KsPointF(1.0f, 1.0f)).sample(8);
    QList<KsPointF> middle;
    const KsPointF start = L(f), end = L(h);
    // With both ranges at 0.2 the width is 0.2 / contrast, so contrast 4 leaves 0.05 and just the
    // centre point.
    if (end.x - start.x > 0.1f) {
        for (int i = 0; i <= 7; ++i) {
            const float fi = static_cast<float>(i);
            middle.append(KsPointF((end.x - start.x) / 7.0f * fi + start.x, (end.y - start.y) / 7.0f * fi + start.y));
        }
    } else {
        middle.append(KsPointF(0.5f, 0.5f));
    }
    // Pieces can share a join, and a repeated x would leave a zero gap, by which the spline
    // divides.
    if (middle.first().x <= toe.last().x + 1e-4f)
        toe.removeLast();
    if (shoulder.first().x <= middle.last().x + 1e-4f)
        shoulder.removeFirst();
    for (const QList<KsPointF>* part : {&toe, &middle, &shoulder})
        for (const KsPointF& p : *part)
            addPoint(p.x, p.y);
    m_spline = true;
}

void KsVLUT::makeShoulderCurve(float gain, float knee)
{
    clear();
    if (gain <= 1.0f) {
        addPoint(0.0f, 0.0f);
        addPoint(1.0f, gain);
        return;
    }
    knee = std::max(std::min(knee, 0.995f), 0.0f);
    // The line of slope gain ends here; the bend's middle point is where it would reach 1. Gain 2
    // and knee 0.5 give (0.25, 0.5) and (0.5, 1), so the bend starts at slope 2 and arrives flat.
    const KsPointF kneePoint(knee / gain, knee);
    addPoint(0.0f, 0.0f);
    addPoint(kneePoint.x, kneePoint.y);
    QList<KsPointF> bend = KsQuadBezier(kneePoint, KsPointF(1.0f / gain, 1.0f), KsPointF(1.0f, 1.0f)).sample(8);
    if (bend.first().x <= kneePoint.x)
        bend.removeFirst();
    for (const KsPointF& p : bend)
        addPoint(p.x, p.y);
    m_spline = true;
}

void KsVLUT::write(KsByteStream& stream) const
{
    KsTaggedWriter writer(stream, 10007, 1);
    writer.putBool(1, m_spline);
    writer.putInt32(2, m_x.size());
    writer.putFloat32Array(3, m_x);
    writer.putFloat32Array(4, m_y);
}

void KsVLUT::readFromStream(KsByteStream& stream)
{
    KsTaggedReader reader(stream, 10007, QStringLiteral("KsVLUT"));
    clear();
    bool spline = false;
    while (reader.next()) {
        switch (reader.tag()) {
        case 1: spline = reader.getBool(); break;
        // Read to step past it; the lengths come from the arrays themselves.
        case 2: reader.getInt32(); break;
        case 3: m_x = reader.getFloat32List(); break;
        case 4: m_y = reader.getFloat32List(); break;
        default: break;
        }
    }
    m_spline = spline;
    if (m_x.size() != m_y.size()) {
        clear();
        throw KsEx("KsVLUT::readFromStream: X and Y arrays have different sizes.");
    }
    // The interval search and the spline divide by the gaps between points.
    for (int i = 1; i < m_x.size(); ++i) {
        // Negated so that a NaN position is rejected along with equal and falling ones.
        if (!(m_x.at(i - 1) < m_x.at(i))) {
            clear();
            throw KsEx("KsVLUT::readFromStream: X positions are not strictly increasing.");
        }
    }
}

KsByteStream& operator<<(KsByteStream& stream, const KsVLUT& lut)
{
    lut.write(stream);
    return stream;
}

KsByteStream& operator>>(KsByteStream& stream, KsVLUT& lut)
{
    lut.readFromStream(stream);
    return stream;
}
