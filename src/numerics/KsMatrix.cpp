/*
 * Implements a dense float matrix stored row by row in one block, with arithmetic, column
 * statistics, decomposition, pseudo-inverse and tagged stream storage. allocate replaces the block
 * and sets the shape; addRow grows it by way of m_rowCapacity, which may exceed m_rows. svd relies
 * on computeSvd, and computePseudoInverse builds on svd, with a shared, mutex-guarded memory of
 * recent 3 x 3 results in front. Matching operand shapes is left to the caller in the arithmetic.
 */
#include "numerics/KsMatrix.h"

#include "core/KsEx.h"
#include "core/KsFastSqrt.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "numerics/KsMath.h"
#include "numerics/KsSumOver.h"
#include "numerics/KsVector.h"

#include <libalglib/linalg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <xmmintrin.h>

namespace {

// write and read must use the same id, as it marks the record as a matrix.
constexpr uint32_t kTypeId = 10009;

// The pseudo-inverses of the last few 3 x 3 matrices, by their exact bits.
// The colour stages invert the same few matrices for every tile they
// compute, and a decomposition costs far more than the tile's use of it;
// a remembered inverse is the one the decomposition gave.
class SmallInverses
{
public:
    using Entry = std::array<float, 9>;

    // The match is on exact bits, so 0 and -0 make different keys. The inverse is copied out under
    // the lock, because a later add may overwrite the slot.
    bool find(const float* m, float* inverse)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < m_count; ++i) {
            if (std::memcmp(m_keys[size_t(i)].data(), m, sizeof(Entry)) == 0) {
                std::memcpy(inverse, m_values[size_t(i)].data(), sizeof(Entry));
                return true;
            }
        }
        return false;
    }

    // A key and its value share a slot index. Slots are filled in turn, and once all 16 are in use
    // the next entry replaces the oldest. Two threads that miss on the same matrix may each add
    // it.
    void add(const float* m, const float* inverse)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const size_t slot = size_t(m_next);
        std::memcpy(m_keys[slot].data(), m, sizeof(Entry));
        std::memcpy(m_values[slot].data(), inverse, sizeof(Entry));
        m_next = (m_next + 1) % kEntries;
        m_count = std::min(m_count + 1, kEntries);
    }

private:
    static constexpr int kEntries = 16;
    std::mutex m_mutex;
    std::array<Entry, kEntries> m_keys{};
    std::array<Entry, kEntries> m_values{};
    int m_count = 0;
    int m_next = 0;
};

SmallInverses& smallInverses()
{
    // Never destroyed: static destructors may still invert matrices.
    static SmallInverses* inverses = new SmallInverses;
    return *inverses;
}

// An unrefined estimate; 0 would give infinity, which is why rowKernelWeight floors the argument.
float rsqrtEstimate(float x)
{
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
}

} // namespace

// The new elements are uninitialised and the old ones are gone. The 64-bit count keeps a large
// rows * cols from overflowing, and a zero or negative dimension gets no storage. If new throws,
// the matrix is still unchanged, since the members are set afterwards.
void KsMatrix::allocate(int rows, int cols)
{
    const int64_t count = static_cast<int64_t>(std::max(rows, 0)) * std::max(cols, 0);
    m_data.reset(count > 0 ? new float[static_cast<size_t>(count)] : nullptr);
    m_rows = rows;
    m_cols = cols;
    m_rowCapacity = rows;
}

void KsMatrix::copyValuesFrom(const float* values)
{
    // An empty matrix has no storage, so memcpy must not see its null pointer.
    const int64_t count = elementCount();
    if (count > 0)
        std::memcpy(m_data.get(), values, static_cast<size_t>(count) * sizeof(float));
}

KsMatrix::KsMatrix(int rows, int cols)
{
    allocate(rows, cols);
}

KsMatrix::KsMatrix(const float* values, int rows, int cols)
{
    allocate(rows, cols);
    copyValuesFrom(values);
}

// Only the rows in use are copied; spare capacity of the source is not taken over.
KsMatrix::KsMatrix(const KsMatrix& other)
{
    allocate(other.m_rows, other.m_cols);
    copyValuesFrom(other.m_data.get());
}

KsMatrix& KsMatrix::operator=(const KsMatrix& other)
{
    if (this == &other)
        return *this;
    // With an equal shape the block is reused, along with any spare row capacity it has.
    if (m_rows != other.m_rows || m_cols != other.m_cols)
        allocate(other.m_rows, other.m_cols);
    copyValuesFrom(other.m_data.get());
    return *this;
}

// An unchanged shape keeps the values; any other shape leaves uninitialised elements, so callers
// must refill them.
void KsMatrix::resize(int rows, int cols)
{
    if (rows == m_rows && cols == m_cols)
        return;
    allocate(rows, cols);
}

// Prepares for filling by addRow: room for capacity rows, none in use. The block is kept when
// capacity and width already match, so repeated filling need not allocate.
void KsMatrix::reset(int capacity, int cols)
{
    if (capacity != m_rowCapacity || cols != m_cols) {
        allocate(capacity, cols);
        m_rowCapacity = capacity;
    }
    m_rows = 0;
}

// Appends one row whose elements are uninitialised until the caller sets them. Growth moves the
// block, so pointers from rowData taken earlier become invalid.
void KsMatrix::addRow()
{
    if (m_rows >= m_rowCapacity) {
        // Capacity doubles with a minimum of 16, so 0 rows give 16 and 100 give 200. Above ten
        // million elements it grows by a quarter to limit the spare memory: 4000000 rows of 3
        // columns get room for 5000000.
        int capacity = 2 * m_rows;
        if (capacity < 16)
            capacity = 16;
        else if (elementCount() > 10000000)
            capacity = static_cast<int>(std::floor(static_cast<float>(m_rows) * 1.25f + 0.5f));
        const int64_t count = static_cast<int64_t>(capacity) * m_cols;
        std::unique_ptr<float[]> grown(count > 0 ? new float[static_cast<size_t>(count)] : nullptr);
        if (elementCount() > 0)
            std::memcpy(grown.get(), m_data.get(), static_cast<size_t>(elementCount()) * sizeof(float));
        m_data = std::move(grown);
        m_rowCapacity = capacity;
    }
    ++m_rows;
}

KsMatrix KsMatrix::identity(int rows, int cols)
{
    KsMatrix m(rows, cols);
    m.setIdentity();
    return m;
}

// A matrix that is not square gets ones where the row and column index agree and zeros elsewhere.
void KsMatrix::setIdentity()
{
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            (*this)(i, j) = i == j ? 1.0f : 0.0f;
}

void KsMatrix::setZero()
{
    std::fill(m_data.get(), m_data.get() + elementCount(), 0.0f);
}

KsVector KsMatrix::row(int i) const
{
    return KsVector(rowData(i), m_cols);
}

void KsMatrix::getRow(int i, KsVector& v) const
{
    v.resize(m_cols);
    std::copy(rowData(i), rowData(i) + m_cols, v.data());
}

// v must hold at least m_cols elements, because the count comes from the matrix and not from v.
void KsMatrix::setRow(int i, const KsVector& v)
{
    std::copy(v.data(), v.data() + m_cols, rowData(i));
}

KsVector KsMatrix::column(int j) const
{
    KsVector v;
    getColumn(j, v);
    return v;
}

void KsMatrix::getColumn(int j, KsVector& v) const
{
    v.resize(m_rows);
    for (int i = 0; i < m_rows; ++i)
        v[i] = (*this)(i, j);
}

// v must hold at least m_rows elements.
void KsMatrix::setColumn(int j, const KsVector& v)
{
    for (int i = 0; i < m_rows; ++i)
        (*this)(i, j) = v[i];
}

bool KsMatrix::operator==(const KsMatrix& other) const
{
    if (m_rows != other.m_rows || m_cols != other.m_cols)
        return false;
    // Equality is exact: 0 equals -0, and a NaN element makes the matrix unequal even to itself.
    for (int64_t k = 0; k < elementCount(); ++k)
        if (!(m_data[k] == other.m_data[k]))
            return false;
    return true;
}

// Exact comparison without a tolerance, so a product that is an identity only up to rounding gives
// false. A matrix without elements counts as an identity.
bool KsMatrix::isIdentity() const
{
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            if (!((*this)(i, j) == (i == j ? 1.0f : 0.0f)))
                return false;
    return true;
}

bool KsMatrix::isZero() const
{
    for (int64_t k = 0; k < elementCount(); ++k)
        if (!(m_data[k] == 0.0f))
            return false;
    return true;
}

// The column count of this matrix must equal the row count of b: 2 x 3 times 3 x 4 gives 2 x 4.
KsMatrix KsMatrix::operator*(const KsMatrix& b) const
{
    // The columns of b as rows, so that every sum runs over contiguous
    // memory; the sums themselves keep index order.
    const KsMatrix bt = b.transposed();
    KsMatrix out(m_rows, b.m_cols);
    for (int i = 0; i < m_rows; ++i) {
        const float* a = rowData(i);
        for (int k = 0; k < b.m_cols; ++k) {
            const float* c = bt.rowData(k);
            out(i, k) = ksSumOver(m_cols, [&](int j) { return a[j] * c[j]; });
        }
    }
    return out;
}

void KsMatrix::postMultiply(const KsMatrix& b)
{
    // The product is finished before the assignment, because its sums still read the old elements.
    // This also allows b to be this matrix.
    const KsMatrix product = *this * b;
    *this = product;
}

KsVector KsMatrix::operator*(const KsVector& v) const
{
    KsVector out;
    multiply(v, out);
    return out;
}

// v needs m_cols elements and must not be the same vector as out, which is resized and written
// while v is still being read.
void KsMatrix::multiply(const KsVector& v, KsVector& out) const
{
    out.resize(m_rows);
    for (int i = 0; i < m_rows; ++i) {
        const float* a = rowData(i);
        out[i] = ksSumOver(m_cols, [&](int j) { return a[j] * v[j]; });
    }
}

KsMatrix& KsMatrix::operator*=(float s)
{
    for (int64_t k = 0; k < elementCount(); ++k)
        m_data[k] *= s;
    return *this;
}

KsMatrix& KsMatrix::operator/=(float s)
{
    for (int64_t k = 0; k < elementCount(); ++k)
        m_data[k] /= s;
    return *this;
}

// The loop runs over the elements of this matrix, so other must have the same shape.
KsMatrix& KsMatrix::operator+=(const KsMatrix& other)
{
    for (int64_t k = 0; k < elementCount(); ++k)
        m_data[k] += other.m_data[k];
    return *this;
}

KsMatrix& KsMatrix::operator-=(const KsMatrix& other)
{
    for (int64_t k = 0; k < elementCount(); ++k)
        m_data[k] -= other.m_data[k];
    return *this;
}

KsMatrix KsMatrix::transposed() const
{
    KsMatrix t(m_cols, m_rows);
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            t(j, i) = (*this)(i, j);
    return t;
}

void KsMatrix::transpose()
{
    KsMatrix t = transposed();
    m_data = std::move(t.m_data);
    std::swap(m_rows, m_cols);
    // The block taken from the temporary has room for exactly the new number of rows. Keeping the
    // old capacity could make addRow write past its end.
    m_rowCapacity = m_rows;
}

// Multiplies by diag(v) from the left; v needs one factor per row.
void KsMatrix::scaleRows(const KsVector& v)
{
    for (int i = 0; i < m_rows; ++i) {
        float* a = rowData(i);
        for (int j = 0; j < m_cols; ++j)
            a[j] *= v[i];
    }
}

// Multiplies by diag(v) from the right; v needs one factor per column. computePseudoInverse uses
// this to apply the inverted singular values to V.
void KsMatrix::scaleColumns(const KsVector& v)
{
    for (int i = 0; i < m_rows; ++i) {
        float* a = rowData(i);
        for (int j = 0; j < m_cols; ++j)
            a[j] *= v[j];
    }
}

void KsMatrix::normalizeRow(int i)
{
    float* a = rowData(i);
    const float s = ksSumOver(m_cols, [&](int j) { return a[j]; });
    // Written as a negated test so that a NaN sum also leaves the row alone. A row 1, 1, 2 has the
    // sum 4 and becomes 0.25, 0.25, 0.5.
    if (!(std::fabs(s) > 1e-10f))
        return;
    const float r = ksRcpRefined(s);
    for (int j = 0; j < m_cols; ++j)
        a[j] *= r;
}

void KsMatrix::normalizeRows()
{
    for (int i = 0; i < m_rows; ++i)
        normalizeRow(i);
}

// Shifts the column to mean 0 and scales it to deviation 1, returning the old mean and deviation
// so that the caller can undo it. The squares are divided by the row count: 1, 3 has mean 2 and
// deviation 1 and becomes -1, 1.
void KsMatrix::standardizeColumn(int j, float& mean, float& sd)
{
    const KsMatrix& self = *this;
    mean = ksSumOver(m_rows, [&](int i) { return self(i, j); }) / m_rows;
    const float m = mean;
    sd = ksFastSqrt(ksSumOver(m_rows, [&](int i) {
                        const float d = self(i, j) - m;
                        return d * d;
                    })
                    / m_rows);
    // The floor keeps the factor finite for a constant column; sd itself is returned without the
    // floor.
    const float r = ksRcpRefined(sd > 1e-10f ? sd : 1e-10f);
    for (int i = 0; i < m_rows; ++i)
        (*this)(i, j) = ((*this)(i, j) - m) * r;
}

// Divides the column by its deviation without removing the mean, and returns the divisor. A column
// 2, 6 becomes 1, 3 and returns 2; one with a deviation below 0.001 stays as it is and returns 1.
float KsMatrix::normalizeColumnScale(int j)
{
    const KsMatrix& self = *this;
    const float m = ksSumOver(m_rows, [&](int i) { return self(i, j); }) / m_rows;
    const float s = ksFastSqrt(ksSumOver(m_rows, [&](int i) {
                                   const float d = self(i, j) - m;
                                   return d * d;
                               })
                               / m_rows);
    // Also a column without rows (NaN deviation) is left unscaled.
    if (!(s >= 0.001f))
        return 1.0f;
    const float r = ksRcpRefined(s);
    for (int i = 0; i < m_rows; ++i)
        (*this)(i, j) *= r;
    return s;
}

float KsMatrix::rowKernelWeight(int i, const KsMatrix& q, int j, float h,
                                const std::function<float(float, float)>& kernel) const
{
    const float* a = rowData(i);
    const float* b = q.rowData(j);
    const float d2 = ksSumOver(m_cols, [&](int t) {
        const float d = a[t] - b[t];
        return d * d;
    });
    // d2 times its reciprocal root is the distance, so d2 = 25 gives about 5. The floor keeps the
    // estimate finite, so equal rows give exactly 0. q needs at least m_cols columns.
    const float d = std::max(d2, 0.0f) * rsqrtEstimate(std::max(d2, 1e-37f));
    return kernel(h, d);
}

void KsMatrix::map3(const float* in, float* out) const
{
    const float x = in[0], y = in[1], z = in[2];
    // The results are collected here before any is written, so in and out may be the same array.
    // The matrix needs at least 3 rows and 3 columns.
    float o[3];
    for (int r = 0; r < 3; ++r) {
        const float* a = rowData(r);
        o[r] = a[0] * x + a[1] * y + a[2] * z;
    }
    std::copy(o, o + 3, out);
}

void KsMatrix::map3Offset(const float* in, const KsVector& t, float* out) const
{
    // The offset is added before the matrix is applied, unlike the fourth column in mapAffine3,
    // which is added after it.
    const float shifted[3] = {in[0] + t[0], in[1] + t[1], in[2] + t[2]};
    map3(shifted, out);
}

void KsMatrix::mapAffine3(const float* in, float* out) const
{
    const float x = in[0], y = in[1], z = in[2];
    float o[3];
    for (int r = 0; r < 3; ++r) {
        const float* a = rowData(r);
        // The fourth column is the translation, so the matrix must be at least 3 x 4.
        o[r] = a[0] * x + a[1] * y + a[2] * z + a[3];
    }
    std::copy(o, o + 3, out);
}

// Factors this matrix into U diag(w) transposed(V) in double precision, with u of the shape of
// this matrix and v square. On failure it returns false before any of the three outputs is
// touched.
bool KsMatrix::computeSvd(KsMatrix& u, KsVector& w, KsMatrix& v) const
{
    const int m = m_rows;
    const int n = m_cols;
    if (m <= 0 || n <= 0) {
        // Nothing to decompose: zero singular values over the identity.
        u.resize(std::max(m, 0), std::max(n, 0));
        u.setZero();
        w.resize(std::max(n, 0));
        w.setZero();
        v = identity(std::max(n, 0), std::max(n, 0));
        return true;
    }
    if (n == 1)
        return singleColumnSvd(u, w, v);
    alglib::real_2d_array a;
    alglib::real_1d_array s;
    alglib::real_2d_array lu;
    alglib::real_2d_array vt;
    try {
        // Allocation by the library can throw as well, so it belongs inside the try block.
        a.setlength(m, n);
        for (int i = 0; i < m; ++i) {
            double* dst = a[i];
            const float* src = rowData(i);
            for (int j = 0; j < n; ++j)
                dst[j] = src[j];
        }
        // The thin left factor (min(m, n) columns) is all that is used, so
        // a tall design matrix never needs a square m x m factor.
        if (!alglib::rmatrixsvd(a, m, n, 1, 2, 2, s, lu, vt))
            return false;
    } catch (const alglib::ap_error&) {
        // Turning the library's exception into false gives svd a single kind of failure to report.
        return false;
    }
    // Non-finite input (NaN, infinity) runs the iteration to no answer
    // without the library noticing; that is a failed decomposition too.
    for (int j = 0; j < s.length(); ++j)
        if (!std::isfinite(s[j]))
            return false;
    // A wide matrix has only m singular values; the remaining directions
    // get zero singular values and zero left vectors, which keeps
    // this = U diag(w) transposed(V) and lets the pseudo-inverse and the
    // back-substitution drop them.
    const int k = std::min(m, n);
    // A 2 x 3 matrix has k = 2: the third column of u and w[2] become 0. The test on j also keeps
    // the loop from reading past the k columns of lu.
    u.resize(m, n);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            u(i, j) = j < k ? static_cast<float>(lu[i][j]) : 0.0f;
    v.resize(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            v(i, j) = static_cast<float>(vt[j][i]);
    w.resize(n);
    for (int j = 0; j < n; ++j)
        w[j] = j < k ? static_cast<float>(s[j]) : 0.0f;
    return true;
}

// One column a: its singular value is |a|, its left vector a / |a| and
// its right vector 1, computed in double like the library's. A robust
// fit of one coefficient decomposes a column of thousands of rows dozens
// of times, which the library's general path takes milliseconds for. A
// zero column gets the first unit vector.
bool KsMatrix::singleColumnSvd(KsMatrix& u, KsVector& w, KsMatrix& v) const
{
    const int m = m_rows;
    // Squares of finite floats neither overflow nor vanish in double, so norm is 0 only for a zero
    // column and non-finite only for non-finite input. A column 3, 4 gives the norm 5 and the left
    // vector 0.6, 0.8.
    double squares = 0.0;
    for (int i = 0; i < m; ++i) {
        const double a = rowData(i)[0];
        squares += a * a;
    }
    const double norm = std::sqrt(squares);
    if (!std::isfinite(norm))
        return false;
    u.resize(m, 1);
    for (int i = 0; i < m; ++i)
        u(i, 0) = norm > 0.0 ? static_cast<float>(rowData(i)[0] / norm) : (i == 0 ? 1.0f : 0.0f);
    w.resize(1);
    w[0] = static_cast<float>(norm);
    v = identity(1, 1);
    return true;
}

void KsMatrix::svd(KsMatrix& u, KsVector& w, KsMatrix& v) const
{
    if (!computeSvd(u, w, v))
        throw KsEx("Singular value decomposition failed to converge");
}

// Replaces the matrix by its pseudo-inverse. Only 3 x 3 matrices go through the shared memory,
// whose entries have room for exactly nine floats.
void KsMatrix::pseudoInverse()
{
    if (m_rows != 3 || m_cols != 3) {
        computePseudoInverse();
        return;
    }
    // The key must be saved first, because both find and the computation overwrite the elements
    // with the inverse.
    SmallInverses::Entry original;
    std::memcpy(original.data(), m_data.get(), sizeof(original));
    if (smallInverses().find(original.data(), m_data.get()))
        return;
    computePseudoInverse();
    // Reached only after a successful decomposition; a failed one throws, and nothing is
    // remembered.
    smallInverses().add(original.data(), m_data.get());
}

// Forms V diag(1 / w) transposed(U), so an m x n matrix becomes n x m. svd works on local
// matrices, so if it throws, this matrix keeps its values.
void KsMatrix::computePseudoInverse()
{
    KsMatrix u;
    KsMatrix v;
    KsVector w;
    svd(u, w, v);
    float wmax = 0.0f;
    for (int k = 0; k < w.size(); ++k)
        wmax = std::max(wmax, w[k]);
    // Relative to the largest singular value, so that a well-conditioned
    // matrix of small entries keeps all its directions.
    const float threshold = 1e-6f * wmax;
    KsVector inverse(w.size());
    // Singular values 2, 1 and 1e-7 give the threshold 2e-6 and the factors 0.5, 1 and 0. The test
    // against 0 is needed for a zero matrix, where the threshold is 0 too and the division would
    // give infinity.
    for (int k = 0; k < w.size(); ++k)
        inverse[k] = (w[k] > 0.0f && w[k] >= threshold) ? 1.0f / w[k] : 0.0f;
    v.scaleColumns(inverse);
    *this = v * u.transposed();
}

void KsMatrix::write(KsByteStream& stream) const
{
    KsTaggedWriter writer(stream, kTypeId, 1);
    // The dimensions go before the elements because read needs both of them when it reaches the
    // array.
    writer.putInt32(1, m_rows);
    writer.putInt32(2, m_cols);
    writer.putFloat32Array(3, m_data.get(), static_cast<int>(elementCount()));
}

void KsMatrix::read(KsByteStream& stream)
{
    KsTaggedReader reader(stream, kTypeId, QStringLiteral("KsMatrix"));
    // -1 marks a dimension that has not been read, so an array that comes before its dimensions is
    // rejected below.
    int32_t rows = -1;
    int32_t cols = -1;
    while (reader.next()) {
        if (reader.tag() == 1) {
            rows = reader.getInt32();
        } else if (reader.tag() == 2) {
            cols = reader.getInt32();
        } else if (reader.tag() == 3) {
            // The stored shape must be whole and must fit the stored array
            // before anything is allocated for it.
            if (rows < 0 || cols < 0)
                throw KsEx(QStringLiteral("KsMatrix::read: Invalid dimensions %1 x %2")
                               .arg(rows)
                               .arg(cols));
            // The 64-bit product cannot wrap round, so two huge dimensions cannot pass as a small
            // count. Once it is at most stored, it also fits the int cast below.
            const int64_t count = static_cast<int64_t>(rows) * cols;
            const int stored = reader.getFloat32ArraySize();
            if (count > stored)
                throw KsEx(QStringLiteral("KsMatrix::read: %1 x %2 values exceed the %3 stored")
                               .arg(rows)
                               .arg(cols)
                               .arg(stored));
            if (rows != m_rows || cols != m_cols)
                allocate(rows, cols);
            reader.getFloat32Array(m_data.get(), static_cast<int>(count));
        }
    }
}

// Without rows this is 0 / 0, which gives NaN.
float KsMatrix::columnMean(int j) const
{
    float sum = 0.0f;
    for (int i = 0; i < m_rows; ++i)
        sum += (*this)(i, j);
    return sum / static_cast<float>(m_rows);
}

float KsMatrix::columnStdDev(int j) const
{
    const float mean = columnMean(j);
    float sum = 0.0f;
    for (int i = 0; i < m_rows; ++i) {
        const float d = (*this)(i, j) - mean;
        sum += d * d;
    }
    // Divides by the row count, not by one less: the column 1, 3 has the deviation 1.
    return std::sqrt(sum / static_cast<float>(m_rows));
}

float ksColumnMin(const KsMatrix& m, int j)
{
    // Row 0 supplies the starting value, so the matrix needs at least one row.
    float v = m(0, j);
    for (int i = 1; i < m.rows(); ++i)
        v = std::min(v, m(i, j));
    return v;
}

float ksColumnMax(const KsMatrix& m, int j)
{
    // As in ksColumnMin, there must be at least one row.
    float v = m(0, j);
    for (int i = 1; i < m.rows(); ++i)
        v = std::max(v, m(i, j));
    return v;
}

KsMatrix operator/(const KsMatrix& m, float d)
{
    // Working on a copy leaves m unchanged.
    KsMatrix result(m);
    result /= d;
    return result;
}

KsByteStream& operator<<(KsByteStream& stream, const KsMatrix& m)
{
    m.write(stream);
    return stream;
}

KsByteStream& operator>>(KsByteStream& stream, KsMatrix& m)
{
    m.read(stream);
    return stream;
}
