#pragma once

#include <cstdint>
#include <memory>

class KsByteStream;
class KsMatrix;

// Growable array of floats with element-wise arithmetic, dot products,
// norms and distances. Second operands hold at least this vector's size.
class KsVector
{
public:
    KsVector() = default;
    explicit KsVector(int n);
    KsVector(int n, float v);
    KsVector(const float* values, int n);
    KsVector(float a, float b);
    KsVector(float a, float b, float c);
    KsVector(float a, float b, float c, float d);
    KsVector(const KsVector& other);
    KsVector& operator=(const KsVector& other);
    ~KsVector() = default;

    int size() const { return m_size; }
    int capacity() const { return m_capacity; }
    float& operator[](int i) { return m_data[i]; }
    float operator[](int i) const { return m_data[i]; }
    float* data() { return m_data.get(); }
    const float* data() const { return m_data.get(); }

    // A new size gives fresh zeroed storage; the same size keeps the values.
    void resize(int n);
    void reserve(int n);
    void append(float v);
    void setZero();
    void assign(const KsVector& other);

    bool operator==(const KsVector& other) const;
    bool operator!=(const KsVector& other) const { return !(*this == other); }

    KsVector& operator*=(float s);
    KsVector& operator/=(float s);
    KsVector& operator*=(const KsVector& o);
    // Multiplies by the refined reciprocal estimate of each divisor.
    KsVector& operator/=(const KsVector& o);
    KsVector& operator+=(const KsVector& o);
    KsVector& operator-=(const KsVector& o);
    // v = m * v for a square matrix m of this vector's size.
    KsVector& operator*=(const KsMatrix& m);

    KsVector blend(const KsVector& other, float t) const;
    float dot(const KsVector& other) const;
    float normSquared() const;
    float norm() const;
    float distanceSquared(const KsVector& other) const;
    float distance(const KsVector& other) const;
    float weightedDistance(const KsVector& other, const KsVector& weights) const;
    float cosine(const KsVector& other) const;
    float angleDegrees(const KsVector& other) const;

    // Tagged object form: type 10008, the values as one float32 array.
    void write(KsByteStream& stream) const;
    void read(KsByteStream& stream);

private:
    void allocate(int n);

    int32_t m_size = 0;
    int32_t m_capacity = 0;
    std::unique_ptr<float[]> m_data;
};

KsByteStream& operator<<(KsByteStream& stream, const KsVector& v);
KsByteStream& operator>>(KsByteStream& stream, KsVector& v);
