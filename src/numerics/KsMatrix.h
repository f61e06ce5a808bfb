#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class KsByteStream;
class KsVector;

// Dense row-major matrix of floats with value semantics. Element (i, j)
// is data()[i * cols() + j]; the array may hold spare rows beyond rows()
// (see reset and addRow). Shapes and indices are not checked: the caller
// keeps products, element-wise operations and row or column copies within
// the shapes they need.
class KsMatrix
{
public:
    KsMatrix() = default;
    // Values are left undefined.
    KsMatrix(int rows, int cols);
    // rows * cols values copied in row-major order.
    KsMatrix(const float* values, int rows, int cols);
    KsMatrix(const KsMatrix& other);
    KsMatrix& operator=(const KsMatrix& other);
    ~KsMatrix() = default;

    // Keeps the values when the shape is unchanged; otherwise a fresh,
    // uninitialised array of exactly rows rows.
    void resize(int rows, int cols);
    // Empties the matrix (rows = 0) with room for capacity rows, for
    // filling row by row with addRow.
    void reset(int capacity, int cols);
    // Appends one row with undefined values, growing the array
    // geometrically when it is full.
    void addRow();

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    int rowCapacity() const { return m_rowCapacity; }
    float* data() { return m_data.get(); }
    const float* data() const { return m_data.get(); }
    float* rowData(int i) { return m_data.get() + static_cast<int64_t>(i) * m_cols; }
    const float* rowData(int i) const { return m_data.get() + static_cast<int64_t>(i) * m_cols; }
    float& operator()(int i, int j) { return rowData(i)[j]; }
    float operator()(int i, int j) const { return rowData(i)[j]; }

    static KsMatrix identity(int rows, int cols);
    void setIdentity();
    void setZero();

    KsVector row(int i) const;
    void getRow(int i, KsVector& v) const;
    void setRow(int i, const KsVector& v);
    KsVector column(int j) const;
    void getColumn(int j, KsVector& v) const;
    void setColumn(int j, const KsVector& v);

    bool operator==(const KsMatrix& other) const;
    bool operator!=(const KsMatrix& other) const { return !(*this == other); }
    bool isIdentity() const;
    bool isZero() const;

    KsMatrix operator*(const KsMatrix& b) const;
    void postMultiply(const KsMatrix& b);
    KsVector operator*(const KsVector& v) const;
    void multiply(const KsVector& v, KsVector& out) const;
    KsMatrix& operator*=(float s);
    KsMatrix& operator/=(float s);
    // Element by element over this matrix's rows * cols flat indices.
    KsMatrix& operator+=(const KsMatrix& other);
    KsMatrix& operator-=(const KsMatrix& other);

    KsMatrix transposed() const;
    void transpose();
    void scaleRows(const KsVector& v);
    void scaleColumns(const KsVector& v);
    // Scales row i to sum 1 unless its sum is zero, tiny or NaN.
    void normalizeRow(int i);
    void normalizeRows();
    void standardizeColumn(int j, float& mean, float& sd);
    // Sum of column j over the rows, divided by the rows.
    float columnMean(int j) const;
    // The population deviation of column j: sqrt(sum (x - mean)^2 / rows).
    float columnStdDev(int j) const;
    // Scales column j by the reciprocal of its deviation about its mean
    // (not centred); a column with deviation below 0.001 is left alone.
    // Returns the scale the column was divided by (1 when left alone).
    float normalizeColumnScale(int j);
    // kernel(h, d) with d the distance between this matrix's row i and
    // row j of q, over this matrix's columns.
    float rowKernelWeight(int i, const KsMatrix& q, int j, float h,
                          const std::function<float(float, float)>& kernel) const;

    // All of in is read before out is written, so both may be the same.
    void map3(const float* in, float* out) const;
    void map3Offset(const float* in, const KsVector& t, float* out) const;
    void mapAffine3(const float* in, float* out) const;

    // this = U * diag(w) * transposed(V) with U rows x cols, w of cols
    // values and V cols x cols. False when the decomposition fails; U, w
    // and V are then untouched.
    bool computeSvd(KsMatrix& u, KsVector& w, KsMatrix& v) const;
    // computeSvd, throwing KsEx when it fails.
    void svd(KsMatrix& u, KsVector& w, KsMatrix& v) const;
    // Replaces the matrix (rows x cols) by its cols x rows pseudo-inverse.
    // Directions whose singular value is below 1e-6 of the largest are
    // dropped. The inverses of the last few 3 x 3 matrices are remembered.
    void pseudoInverse();

    // Tagged object form: type 10009, tags 1 rows, 2 cols, 3 the values.
    void write(KsByteStream& stream) const;
    void read(KsByteStream& stream);

private:
    // pseudoInverse without the remembered inverses.
    void computePseudoInverse();
    bool singleColumnSvd(KsMatrix& u, KsVector& w, KsMatrix& v) const;
    void allocate(int rows, int cols);
    void copyValuesFrom(const float* values);
    int64_t elementCount() const { return static_cast<int64_t>(m_rows) * m_cols; }

    int32_t m_rows = 0;
    int32_t m_cols = 0;
    int32_t m_rowCapacity = 0;
    std::unique_ptr<float[]> m_data;
};

// The smallest and largest value of column j, starting from row 0.
float ksColumnMin(const KsMatrix& m, int j);
float ksColumnMax(const KsMatrix& m, int j);

// A new matrix whose every element is m's divided by d.
KsMatrix operator/(const KsMatrix& m, float d);

KsByteStream& operator<<(KsByteStream& stream, const KsMatrix& m);
KsByteStream& operator>>(KsByteStream& stream, KsMatrix& m);
