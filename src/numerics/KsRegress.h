#pragma once

#include "numerics/KsMatrix.h"
#include "numerics/KsVector.h"

#include <functional>
#include <memory>

class KsStatus;

// Weighted linear least squares Y ~ X * c through the singular value
// decomposition. Rows are added one at a time and written through x(),
// y() and weight(); every fit recomputes all coefficients from all rows.
// For each Y column k the fit minimises the sum over rows j of
// (weight[j] * (X row j . c - Y(j, k)))^2: the weight multiplies the
// residual. With an error function set, fits are robust (iteratively
// reweighted, one Y column); localFit fits once per query point with
// kernel weights of the distance to the query.
class KsRegress
{
public:
    // The error of a residual that the robust fit drives the weighted
    // squared residuals towards.
    class ErrorFunc
    {
    public:
        virtual ~ErrorFunc() = default;
        virtual float error(float residual) const = 0;
    };
    // Least absolute deviations.
    class AbsErrorFunc : public ErrorFunc
    {
    public:
        float error(float residual) const override;
    };
    // Weight of a stored row for the local fit, from the bandwidth and the
    // row's distance to the query.
    using Kernel = std::function<float(float bandwidth, float distance)>;

    KsRegress(int nx, int ny, int capacity);
    ~KsRegress();
    KsRegress(const KsRegress&) = delete;
    KsRegress& operator=(const KsRegress&) = delete;

    // Starts over with the given widths; the error function and the
    // kernel stay.
    void reset(int nx, int ny, int capacity);
    void clear();

    // Appends a row of weight 1 and makes it the current row; with zero
    // set its X and Y values are 0, otherwise the caller writes them.
    void addRow(bool zero = false);
    float* x(int i) { return X.rowData(currentRow) + i; }
    float* y(int i) { return Y.rowData(currentRow) + i; }
    float* weight() { return weights.data() + currentRow; }
    void setCurrentRow(int row) { currentRow = row; }
    int rowCount() const { return X.rows(); }
    int xCount() const { return X.cols(); }
    int yCount() const { return Y.cols(); }

    // Takes ownership; null returns to plain least squares.
    void setErrorFunc(std::unique_ptr<ErrorFunc> func);
    void setKernel(Kernel k) { kernel = std::move(k); }

    // robustFit with an error function, otherwise leastSquares.
    void fit();
    void leastSquares();
    // Throws KsEx for more than one Y column. X, Y and the weights are
    // as the caller left them afterwards, also when the fit throws.
    void robustFit();
    // out(i, k) = the local model of Y column k evaluated at query row i.
    // The weights are left at the last query's kernel weights.
    void localFit(const KsMatrix& q, KsMatrix& out, float h, KsStatus* status = nullptr);

    KsVector coefficients() const { return coeffs.row(0); }
    KsMatrix coefficientMatrix() const { return coeffs; }
    float predict(const KsVector& x) const;
    float predict1(float a) const;
    float predict2(float a, float b) const;
    float predict3(float a, float b, float c) const;
    float predictRow(const KsMatrix& m, int r) const;
    void predictAll(const KsVector& x, KsVector& out) const;
    void predictAllRow(const KsMatrix& m, int r, KsVector& out) const;

private:
    void iterateRobustFit();

    int currentRow = -1;
    KsMatrix X;
    KsMatrix Y;
    KsVector weights;
    KsMatrix coeffs;
    std::unique_ptr<ErrorFunc> errorFunc;
    Kernel kernel;
};

// Every element below f times the largest magnitude becomes 0.
void ksZeroSmall(KsVector& v, float f);

// About h / sqrt(h^2 + d^2), from the reciprocal square-root estimate.
float ksRegressDefaultKernel(float h, float d);

// The weight of the noise-profile fit: 4a / sqrt(max((4a)^2 + b^4, 1e-37)),
// a bandwidth a and a distance b.
float ksNoiseFitWeight(float a, float b);
