#pragma once

#include <cstdint>

// Euclid's algorithm on the magnitude of a and on b.
int ksGcdAbs(int a, int b);

// Continued-fraction approximation of v as num/den, to a relative error
// of at most 1e-4 where 32-bit terms allow it.
void ksRationalApprox(double v, int& num, int& den);

// A fraction of 32-bit integers. den = 0 stands for an infinite value
// (num != 0) or an undefined one (0/0).
class KsRational
{
public:
    KsRational() = default;
    KsRational(int num, int den, bool reduce);
    explicit KsRational(double v) { set(v); }
    explicit KsRational(float v) { set(v); }

    void set(int num, int den);
    void set(int n) { m_num = n; m_den = 1; }
    void set(double v);
    void set(float v) { set(static_cast<double>(v)); }

    int num() const { return m_num; }
    int den() const { return m_den; }

    bool operator==(const KsRational& o) const { return m_num == o.m_num && m_den == o.m_den; }
    bool operator!=(const KsRational& o) const { return !(*this == o); }

    float toFloat() const;
    double toDouble() const;
    int toInt() const;

private:
    void normalise();

    int m_num = 0;
    int m_den = 1;
};

// The unsigned twin of KsRational.
class KsURational
{
public:
    KsURational() = default;
    KsURational(uint32_t num, uint32_t den, bool reduce);
    explicit KsURational(double v) { set(v); }
    explicit KsURational(float v) { set(v); }

    void set(uint32_t num, uint32_t den);
    void set(uint32_t n) { m_num = n; m_den = 1; }
    // Negative values give 0/1.
    void set(double v);
    void set(float v) { set(static_cast<double>(v)); }

    uint32_t num() const { return m_num; }
    uint32_t den() const { return m_den; }

    bool operator==(const KsURational& o) const { return m_num == o.m_num && m_den == o.m_den; }
    bool operator!=(const KsURational& o) const { return !(*this == o); }

    float toFloat() const;
    double toDouble() const;
    int64_t toInt() const;

private:
    void normalise();

    uint32_t m_num = 0;
    uint32_t m_den = 1;
};
