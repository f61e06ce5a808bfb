/*
 * Fits linear models by a weighted singular value decomposition and evaluates them. The stored
 * rows and their weights go through fit(), which picks the plain or the robust solver; both leave
 * their result in coeffs, one row per Y column, which the predict methods read. The plain solver
 * works on a copy of X, while the robust one rescales the stored rows and relies on a guard to put
 * them back. The local fit overwrites the weights for each query row and then runs the same fit().
 */
#include "numerics/KsRegress.h"

#include "core/KsEx.h"
#include "core/KsFastSqrt.h"
#include "core/KsStatusScope.h"
#include "numerics/KsMath.h"
#include "numerics/KsSVD.h"

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

namespace {

// Relative error up to 1.5 * 2^-12; an input of 0 gives infinity, so the caller applies a floor
// first.
float rsqrtEstimate(float x)
{
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
}

// Puts the caller's X, Y and weights back when a robust fit ends, also
// when it ends by an exception. Exact copies, so that no folding with
// small or zero weights can leave rounded or zeroed rows behind.
class KsRegressDataGuard
{
public:
    KsRegressDataGuard(KsMatrix& x, KsMatrix& y, KsVector& w)
        : m_x(x), m_y(y), m_w(w), m_savedX(x), m_savedY(y), m_savedW(w)
    {
    }
    ~KsRegressDataGuard()
    {
        // coeffs is not among the restored members, so the fitted result survives the guard.
        m_x = m_savedX;
        m_y = m_savedY;
        m_w = m_savedW;
    }
    KsRegressDataGuard(const KsRegressDataGuard&) = delete;
    KsRegressDataGuard& operator=(const KsRegressDataGuard&) = delete;

private:
    KsMatrix& m_x;
    KsMatrix& m_y;
    KsVector& m_w;
    const KsMatrix m_savedX;
    const KsMatrix m_savedY;
    const KsVector m_savedW;
};

} // namespace

float KsRegress::AbsErrorFunc::error(float residual) const
{
    return std::fabs(residual);
}

KsRegress::KsRegress(int nx, int ny, int capacity) : kernel(ksRegressDefaultKernel)
{
    reset(nx, ny, capacity);
}

KsRegress::~KsRegress() = default;

void KsRegress::reset(int nx, int ny, int capacity)
{
    X.reset(capacity, nx);
    Y.reset(capacity, ny);
    weights.reserve(capacity);
    coeffs.resize(ny, nx);
    coeffs.setZero();
    // No row is current until addRow or setCurrentRow, so x(), y() and weight() must not be used
    // before that.
    currentRow = -1;
}

void KsRegress::clear()
{
    reset(X.cols(), Y.cols(), X.rowCapacity());
}

void KsRegress::addRow(bool zero)
{
    X.addRow();
    Y.addRow();
    // Grows in step with X and Y, because weights[j] belongs to row j of both.
    weights.append(1.0f);
    // The new row, also after setCurrentRow moved elsewhere.
    currentRow = X.rows() - 1;
    if (zero) {
        std::fill(X.rowData(currentRow), X.rowData(currentRow) + X.cols(), 0.0f);
        std::fill(Y.rowData(currentRow), Y.rowData(currentRow) + Y.cols(), 0.0f);
    }
}

void KsRegress::setErrorFunc(std::unique_ptr<ErrorFunc> func)
{
    errorFunc = std::move(func);
}

void KsRegress::fit()
{
    if (errorFunc)
        robustFit();
    else
        leastSquares();
}

void KsRegress::leastSquares()
{
    const int rows = X.rows();
    const int nx = X.cols();
    // A copy, since weighting and column scaling must not reach the stored rows.
    KsMatrix a = X;
    a.scaleRows(weights);
    KsVector scale(nx);
    for (int k = 0; k < nx; ++k)
        scale[k] = a.normalizeColumnScale(k);

    KsMatrix u;
    KsMatrix v;
    KsVector w;
    a.svd(u, w, v);
    // Singular values under 1e-5 of the largest become exactly 0, which makes backsub drop those
    // directions. Without this, nearly dependent X columns would give huge coefficients.
    ksZeroSmall(w, 1e-5f);

    KsVector b(rows);
    // One decomposition serves all Y columns; only the right-hand side changes, weighted like the
    // rows of a.
    for (int k = 0; k < Y.cols(); ++k) {
        for (int j = 0; j < rows; ++j)
            b[j] = Y(j, k) * weights[j];
        const KsVector x = KsSVD::backsub(u, w, v, b);
        // Undoes the column scaling. With a scale of 4, an entry 8 became 2; a target of 16 then
        // solves to 8, and 8 / 4 = 2 fits the original column.
        for (int t = 0; t < nx; ++t)
            coeffs(k, t) = x[t] / scale[t];
    }
}

void KsRegress::robustFit()
{
    // The iteration reads and restores coefficient row 0 only. The check precedes the guard, so
    // nothing has changed when it throws.
    if (Y.cols() != 1)
        throw KsEx("KsRegress::robustFit: Only one Y column allowed");
    KsRegressDataGuard guard(X, Y, weights);
    // The caller's weights are folded into the rows; the working weights
    // start at 1.
    X.scaleRows(weights);
    // From here on residuals are already multiplied by the caller's weights, and the error
    // function sees them in that form.
    Y.scaleRows(weights);
    for (int j = 0; j < weights.size(); ++j)
        weights[j] = 1.0f;
    iterateRobustFit();
}

// Iteratively reweighted least squares: fit, compare the summed error e with the weighted squares
// s, reweight, repeat. Residuals 1 and 4 at weight 1 under absolute error give e = 5, s = 17 and a
// relative gap of 2.4, so another round follows.
void KsRegress::iterateRobustFit()
{
    const int rows = X.rows();
    leastSquares();
    KsVector best = coefficients();
    float previous = 0.0f;
    KsVector r(rows);
    for (int i = 0;;) {
        float e = 0.0f;
        float s = 0.0f;
        for (int j = 0; j < rows; ++j) {
            r[j] = Y(j, 0) - predictRow(X, j);
            e += errorFunc->error(r[j]);
            const float wr = r[j] * weights[j];
            s += wr * wr;
        }
        // The floor avoids 0 / 0 on a perfect fit, where the gap is then 0 and the loop ends.
        const float c = std::fabs(e - s) / std::max(1e-10f, e);
        if (c < 0.01f)
            return;
        // The gap grew, so the previous round's coefficients are put back. The first round has
        // nothing to compare with.
        if (i > 0 && c > previous) {
            coeffs.setRow(0, best);
            return;
        }
        previous = c;
        best = coefficients();

        // New weights make (weight * residual)^2 approach error(residual);
        // their magnitude is capped, whatever the residual's sign.
        const float cap = 10.0f / ksFastSqrt(e / rows);
        for (int j = 0; j < rows; ++j) {
            // The weight takes the residual's sign; leastSquares multiplies both sides of the row
            // by it, so the sign cancels.
            const float g = r[j] >= 0.0f ? 1.0f : -1.0f;
            const float d = g * std::max(1e-10f, std::fabs(r[j]));
            const float m = ksFastSqrt(errorFunc->error(r[j])) * ksRcpRefined(d);
            const float capped = std::max(-cap, std::min(m, cap));
            // Keeping a tenth of the old weight damps oscillation. Under absolute error a residual
            // of 4 wants 2 / 4 = 0.5, and an old weight of 1 gives 0.55.
            weights[j] = 0.9f * capped + 0.1f * weights[j];
        }
        leastSquares();
        if (++i >= 30)
            return;
    }
}

void KsRegress::localFit(const KsMatrix& q, KsMatrix& out, float h, KsStatus* status)
{
    const int ny = Y.cols();
    out.resize(q.rows(), ny);
    KsStatusScope scope(status, 0, q.rows(), false);
    // About 50 progress reports: 500 queries report every 10th. The minimum of 1 avoids a modulo
    // by zero below 50 queries.
    const int step = std::max(1, q.rows() / 50);
    for (int i = 0; i < q.rows(); ++i) {
        if (i % step == 0)
            scope.showProgress(i + 1, QString());
        // Assigned, not multiplied, so weights set by the caller play no part in a local fit.
        for (int j = 0; j < X.rows(); ++j)
            weights[j] = X.rowKernelWeight(j, q, i, h, kernel);
        fit();
        KsVector local(ny);
        predictAllRow(q, i, local);
        for (int k = 0; k < ny; ++k)
            out(i, k) = local[k];
    }
}

float KsRegress::predict(const KsVector& x) const
{
    float s = 0.0f;
    // Runs over x, which must not be longer than a coefficient row.
    for (int k = 0; k < x.size(); ++k)
        s += coeffs(0, k) * x[k];
    return s;
}

// No constant term is added; a model with an offset needs a column of ones in X and a 1 passed
// here.
float KsRegress::predict1(float a) const
{
    return a * coeffs(0, 0);
}

float KsRegress::predict2(float a, float b) const
{
    return a * coeffs(0, 0) + b * coeffs(0, 1);
}

float KsRegress::predict3(float a, float b, float c) const
{
    return a * coeffs(0, 0) + b * coeffs(0, 1) + c * coeffs(0, 2);
}

float KsRegress::predictRow(const KsMatrix& m, int r) const
{
    float s = 0.0f;
    for (int k = 0; k < X.cols(); ++k)
        s += m(r, k) * coeffs(0, k);
    return s;
}

// Writes Y.cols() elements without resizing out, so the caller sizes it first.
void KsRegress::predictAll(const KsVector& x, KsVector& out) const
{
    for (int k = 0; k < Y.cols(); ++k) {
        float s = 0.0f;
        for (int t = 0; t < X.cols(); ++t)
            s += coeffs(k, t) * x[t];
        out[k] = s;
    }
}

void KsRegress::predictAllRow(const KsMatrix& m, int r, KsVector& out) const
{
    for (int k = 0; k < Y.cols(); ++k) {
        float s = 0.0f;
        for (int t = 0; t < X.cols(); ++t)
            s += m(r, t) * coeffs(k, t);
        out[k] = s;
    }
}

void ksZeroSmall(KsVector& v, float f)
{
    float m = 0.0f;
    for (int i = 0; i < v.size(); ++i)
        m = std::max(m, std::fabs(v[i]));
    const float limit = f * m;
    // The test uses the signed value, so negative elements become 0 as well; singular values are
    // never negative.
    for (int i = 0; i < v.size(); ++i)
        if (v[i] < limit)
            v[i] = 0.0f;
}

float ksRegressDefaultKernel(float h, float d)
{
    // h = 3, d = 4 gives about 3 / 5 = 0.6. The floor makes h = d = 0 yield 0 instead of NaN.
    return h * rsqrtEstimate(std::max(h * h + d * d, 1e-37f));
}

float ksNoiseFitWeight(float a, float b)
{
    // a = 1, b = 2 gives 4 / sqrt(16 + 16), about 0.71.
    const float a4 = 4.0f * a;
    const float b2 = b * b;
    return a4 / std::sqrt(std::max(a4 * a4 + b2 * b2, 1e-37f));
}
