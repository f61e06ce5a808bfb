/*
 * Fills, edits and interpolates a sampled curve; the power setters replace every value, and
 * evaluate relies on the accessors to throw KsEx for an empty curve.
 */
#include "color/KsGammaCurve.h"

#include "core/KsEx.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace {

[[noreturn]] void throwIndexOutOfRange(const char* text)
{
    throw KsEx(QCoreApplication::translate("KsGammaCurve", text));
}

// x of point i on a grid of n points; a one-point curve has its point at 0.
float gridX(int i, int n)
{
    return n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
}

} // namespace

KsGammaCurve::KsGammaCurve(int n, float power) { setPower(n, power); }

// Existing values survive a resize, added points start at 0, and a negative n empties the curve.
void KsGammaCurve::setSize(int n) { m_values.resize(static_cast<size_t>(std::max(n, 0)), 0.0f); }

float KsGammaCurve::getXCoord(int i) const
{
    if (i < 0 || i >= size())
        throwIndexOutOfRange("KsGammaCurve::getXCoord: Index out of range");
    return gridX(i, size());
}

float KsGammaCurve::getYCoord(int i) const
{
    if (i < 0 || i >= size())
        throwIndexOutOfRange("KsGammaCurve::getYCoord: Index out of range");
    return m_values[static_cast<size_t>(i)];
}

void KsGammaCurve::setYCoord(int i, float y)
{
    if (i < 0 || i >= size())
        throwIndexOutOfRange("KsGammaCurve::setYCoord: Index out of range");
    m_values[static_cast<size_t>(i)] = y;
}

float KsGammaCurve::evaluate(float x) const
{
    // NaN has no place on the curve: it is refused like an index outside it.
    if (std::isnan(x))
        throwIndexOutOfRange("KsGammaCurve::getYCoord: Index out of range");
    const int n = size();
    if (x <= 0.0f)
        return getYCoord(0);
    // A one-point curve ends here with its only value, so the division below never meets x1 equal
    // to x0.
    if (x >= 1.0f || n <= 1)
        return getYCoord(n - 1);
    // Rounding can lift (n - 1) * x to n - 1 for x just below 1; the cap at n - 2 keeps point i +
    // 1 on the curve. With n = 5 and x = 0.3, 1.2 gives i = 1, between 0.25 and 0.5.
    const int i = std::min(static_cast<int>(static_cast<float>(n - 1) * x), n - 2);
    const float x0 = getXCoord(i);
    const float x1 = getXCoord(i + 1);
    const float y0 = getYCoord(i);
    const float y1 = getYCoord(i + 1);
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

void KsGammaCurve::setPower(int n, float power)
{
    setSize(n);
    for (int i = 0; i < n; ++i)
        m_values[static_cast<size_t>(i)] = powf(gridX(i, n), power);
}

void KsGammaCurve::setPowerWithToe(int n, float offset, float power, float threshold, float slope)
{
    setSize(n);
    // The two floors keep the divisors s and a + 1 above zero.
    const float s = std::max(slope, 0.000001f);
    const float a = std::max(offset, -0.99999f);
    for (int i = 0; i < n; ++i) {
        const float x = gridX(i, n);
        m_values[static_cast<size_t>(i)] =
            x <= threshold * s ? x / s : powf((x + a) / (a + 1.0f), power);
    }
}
