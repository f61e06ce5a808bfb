#pragma once

#include <cstdint>
#include <memory>

class KsVector;

// Dense matrix of floats, row-major: element (i, j) is data()[i * cols + j].
// Copies are deep. Shapes and indices are the caller's to get right.
class KsMatrix
{
public:
    KsMatrix() = default;
    // Shape set, values undefined.
    KsMatrix(int rows, int cols);
    // rows x cols values copied from the array in row-major order.
    KsMatrix(const float* values, int rows, int cols);
    KsMatrix(const KsMatrix& other);
    KsMatrix& operator=(const KsMatrix& other);
    ~KsMatrix() = default;

    static KsMatrix identity(int rows, int cols);
    void setIdentity();

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    int rowCapacity() const { return m_rowCapacity; }
    float* data() { return m_data.get(); }
    const float* data() const { return m_data.get(); }
    float& operator()(int i, int j) { return m_data[i * m_cols + j]; }
    float operator()(int i, int j) const { return m_data[i * m_cols + j]; }

    // The product this x other.
    KsMatrix operator*(const KsMatrix& other) const;
    // Every element divided by d (a true division; 0 gives infinities).
    KsMatrix& operator/=(float d);
    // Element (i, j) multiplied by v[i].
    void scaleRows(const KsVector& v);
    // out[r] = sum over c < 3 of this(r, c) in[c] for a 3 x 3 matrix. All
    // of in is read before out is written, so both may be the same.
    void map3(const float* in, float* out) const;

private:
    void allocate(int rows, int cols);

    int32_t m_rows = 0;
    int32_t m_cols = 0;
    int32_t m_rowCapacity = 0;
    std::unique_ptr<float[]> m_data;
};

// A new matrix whose every element is m's divided by d.
KsMatrix operator/(const KsMatrix& m, float d);
