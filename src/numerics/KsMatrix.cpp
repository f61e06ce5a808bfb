#include "numerics/KsMatrix.h"

#include "numerics/KsVector.h"

#include <algorithm>

KsMatrix::KsMatrix(int rows, int cols) { allocate(rows, cols); }

KsMatrix::KsMatrix(const float* values, int rows, int cols)
{
    allocate(rows, cols);
    std::copy(values, values + rows * cols, m_data.get());
}

KsMatrix::KsMatrix(const KsMatrix& other) : KsMatrix(other.m_data.get(), other.m_rows, other.m_cols) {}

KsMatrix& KsMatrix::operator=(const KsMatrix& other)
{
    if (this == &other)
        return *this;
    if (m_rows != other.m_rows || m_cols != other.m_cols)
        allocate(other.m_rows, other.m_cols);
    std::copy(other.m_data.get(), other.m_data.get() + m_rows * m_cols, m_data.get());
    return *this;
}

void KsMatrix::allocate(int rows, int cols)
{
    m_rows = rows;
    m_cols = cols;
    m_rowCapacity = rows;
    m_data.reset(rows * cols > 0 ? new float[size_t(rows) * size_t(cols)] : nullptr);
}

KsMatrix KsMatrix::identity(int rows, int cols)
{
    KsMatrix m(rows, cols);
    m.setIdentity();
    return m;
}

void KsMatrix::setIdentity()
{
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            (*this)(i, j) = i == j ? 1.0f : 0.0f;
}

KsMatrix KsMatrix::operator*(const KsMatrix& other) const
{
    KsMatrix result(m_rows, other.m_cols);
    for (int i = 0; i < m_rows; ++i)
        for (int k = 0; k < other.m_cols; ++k) {
            float sum = 0.0f;
            for (int j = 0; j < m_cols; ++j)
                sum += (*this)(i, j) * other(j, k);
            result(i, k) = sum;
        }
    return result;
}

KsMatrix& KsMatrix::operator/=(float d)
{
    for (int k = 0; k < m_rows * m_cols; ++k)
        m_data[k] = m_data[k] / d;
    return *this;
}

void KsMatrix::scaleRows(const KsVector& v)
{
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            (*this)(i, j) *= v[i];
}

void KsMatrix::map3(const float* in, float* out) const
{
    const float x = in[0], y = in[1], z = in[2];
    const float* m = m_data.get();
    const int s = m_cols;
    out[0] = m[0] * x + m[1] * y + m[2] * z;
    out[1] = m[s] * x + m[s + 1] * y + m[s + 2] * z;
    out[2] = m[2 * s] * x + m[2 * s + 1] * y + m[2 * s + 2] * z;
}

KsMatrix operator/(const KsMatrix& m, float d)
{
    KsMatrix result(m);
    result /= d;
    return result;
}
