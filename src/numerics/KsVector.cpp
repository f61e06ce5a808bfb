/*
 * Keeps a float array in one owned buffer, with elementwise arithmetic, norms, distances and
 * tagged stream input and output on top. The sized constructors and resize() make size and
 * capacity equal, while reserve() leaves the vector empty for append() to fill. Arithmetic and
 * distances take their length from this vector and do not check the other operand, which must be
 * at least as long. Sums go through ksSumOver(), and lengths through ksFastSqrt().
 */
#include "numerics/KsVector.h"

#include "core/KsFastSqrt.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "numerics/KsMath.h"
#include "numerics/KsMatrix.h"
#include "numerics/KsSumOver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Leaves the new elements uninitialised and m_size untouched, so callers must set both. Zero or
// negative n gives a null buffer with capacity 0, which is why callers take the size from
// m_capacity.
void KsVector::allocate(int n)
{
    m_data.reset(n > 0 ? new float[static_cast<size_t>(n)] : nullptr);
    m_capacity = std::max(n, 0);
}

KsVector::KsVector(int n)
{
    allocate(n);
    m_size = m_capacity;
}

KsVector::KsVector(int n, float v) : KsVector(n)
{
    std::fill(m_data.get(), m_data.get() + m_size, v);
}

KsVector::KsVector(const float* values, int n) : KsVector(n)
{
    if (m_size > 0)
        std::memcpy(m_data.get(), values, static_cast<size_t>(m_size) * sizeof(float));
}

KsVector::KsVector(float a, float b) : KsVector(2)
{
    m_data[0] = a;
    m_data[1] = b;
}

KsVector::KsVector(float a, float b, float c) : KsVector(3)
{
    m_data[0] = a;
    m_data[1] = b;
    m_data[2] = c;
}

KsVector::KsVector(float a, float b, float c, float d) : KsVector(4)
{
    m_data[0] = a;
    m_data[1] = b;
    m_data[2] = c;
    m_data[3] = d;
}

KsVector::KsVector(const KsVector& other) : KsVector(other.m_data.get(), other.m_size)
{
}

KsVector& KsVector::operator=(const KsVector& other)
{
    if (this != &other)
        assign(other);
    return *this;
}

// Keeps the contents when the size is unchanged; otherwise every element becomes 0, so going from
// 3 to 5 elements does not preserve the first three.
void KsVector::resize(int n)
{
    if (n == m_size)
        return;
    allocate(n);
    m_size = m_capacity;
    setZero();
}

// Discards the elements even when the capacity already fits, and also shrinks the buffer if n is
// smaller.
void KsVector::reserve(int n)
{
    if (n != m_capacity)
        allocate(n);
    m_size = 0;
}

void KsVector::append(float v)
{
    if (m_size >= m_capacity) {
        // Doubling keeps repeated appends cheap: a full vector of 3 grows to 16, one of 20 to 40.
        const int grown = std::max(2 * m_size, 16);
        std::unique_ptr<float[]> fresh(new float[static_cast<size_t>(grown)]);
        if (m_size > 0)
            std::memcpy(fresh.get(), m_data.get(), static_cast<size_t>(m_size) * sizeof(float));
        m_data = std::move(fresh);
        m_capacity = grown;
    }
    m_data[m_size++] = v;
}

void KsVector::setZero()
{
    std::fill(m_data.get(), m_data.get() + m_size, 0.0f);
}

void KsVector::assign(const KsVector& other)
{
    if (this == &other)
        return;
    resize(other.m_size);
    if (m_size > 0)
        std::memcpy(m_data.get(), other.m_data.get(), static_cast<size_t>(m_size) * sizeof(float));
}

// Exact comparison without tolerance; a NaN element makes a vector unequal even to its own copy.
bool KsVector::operator==(const KsVector& other) const
{
    if (m_size != other.m_size)
        return false;
    for (int i = 0; i < m_size; ++i)
        if (!(m_data[i] == other.m_data[i]))
            return false;
    return true;
}

KsVector& KsVector::operator*=(float s)
{
    for (int i = 0; i < m_size; ++i)
        m_data[i] *= s;
    return *this;
}

KsVector& KsVector::operator/=(float s)
{
    for (int i = 0; i < m_size; ++i)
        m_data[i] /= s;
    return *this;
}

KsVector& KsVector::operator*=(const KsVector& o)
{
    for (int i = 0; i < m_size; ++i)
        m_data[i] *= o.m_data[i];
    return *this;
}

// Multiplies by a reciprocal instead of dividing, so results may differ in the last bits from the
// scalar form.
KsVector& KsVector::operator/=(const KsVector& o)
{
    for (int i = 0; i < m_size; ++i)
        m_data[i] *= ksRcpRefined(o.m_data[i]);
    return *this;
}

KsVector& KsVector::operator+=(const KsVector& o)
{
    for (int i = 0; i < m_size; ++i)
        m_data[i] += o.m_data[i];
    return *this;
}

KsVector& KsVector::operator-=(const KsVector& o)
{
    for (int i = 0; i < m_size; ++i)
        m_data[i] -= o.m_data[i];
    return *this;
}

KsVector& KsVector::operator*=(const KsMatrix& m)
{
    // Every element reads the whole old vector, so the old values are kept
    // aside first.
    const KsVector old(*this);
    // Element i is row i times the old vector, so the matrix needs at least m_size rows and
    // columns. Rows (1, 2) and (3, 4) turn (5, 6) into (17, 39).
    for (int i = 0; i < m_size; ++i) {
        const float* row = m.rowData(i);
        m_data[i] = ksSumOver(m_size, [&](int j) { return row[j] * old.m_data[j]; });
    }
    return *this;
}

// t = 0 gives this vector and t = 1 the other; t is not clamped, so values outside that range
// extrapolate.
KsVector KsVector::blend(const KsVector& other, float t) const
{
    KsVector out(m_size);
    for (int i = 0; i < m_size; ++i)
        out.m_data[i] = t * other.m_data[i] + (1.0f - t) * m_data[i];
    return out;
}

float KsVector::dot(const KsVector& other) const
{
    return ksSumOver(m_size, [&](int i) { return m_data[i] * other.m_data[i]; });
}

float KsVector::normSquared() const
{
    return ksSumOver(m_size, [&](int i) { return m_data[i] * m_data[i]; });
}

float KsVector::norm() const
{
    return ksFastSqrt(normSquared());
}

float KsVector::distanceSquared(const KsVector& other) const
{
    return ksSumOver(m_size, [&](int i) {
        const float d = m_data[i] - other.m_data[i];
        return d * d;
    });
}

float KsVector::distance(const KsVector& other) const
{
    return ksFastSqrt(distanceSquared(other));
}

// Weights apply before squaring: a difference of 3 with weight 2 adds 36 to the sum, not 18.
float KsVector::weightedDistance(const KsVector& other, const KsVector& weights) const
{
    return ksFastSqrt(ksSumOver(m_size, [&](int i) {
        const float d = (m_data[i] - other.m_data[i]) * weights.m_data[i];
        return d * d;
    }));
}

// A zero-length operand gives 0 instead of a division by zero, which angleDegrees() turns into 90
// degrees.
float KsVector::cosine(const KsVector& other) const
{
    const float den = norm() * other.norm();
    return den == 0.0f ? 0.0f : dot(other) / den;
}

float KsVector::angleDegrees(const KsVector& other) const
{
    return std::acos(cosine(other)) * 180.0f / 3.1415927f;
}

void KsVector::write(KsByteStream& stream) const
{
    KsTaggedWriter writer(stream, 10008, 1);
    writer.putFloat32Array(1, m_data.get(), m_size);
}

// The size must be fetched first, so that resize() can make room for the elements. Without a tag 1
// in the stream the old contents remain.
void KsVector::read(KsByteStream& stream)
{
    KsTaggedReader reader(stream, 10008, QStringLiteral("KsVector"));
    while (reader.next()) {
        if (reader.tag() != 1)
            continue;
        const int n = reader.getFloat32ArraySize();
        resize(n);
        reader.getFloat32Array(m_data.get(), n);
    }
}

KsByteStream& operator<<(KsByteStream& stream, const KsVector& v)
{
    v.write(stream);
    return stream;
}

KsByteStream& operator>>(KsByteStream& stream, KsVector& v)
{
    v.read(stream);
    return stream;
}
