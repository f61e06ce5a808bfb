/*
 * Models one or more outputs as weighted sums of kernel values, with one node per centre. fit and
 * evaluate check their input, then let setUpNodes replace the nodes and the settings that predict
 * reads later. fit finds the node weights by regression, and predict applies them. evaluate solves
 * nothing and averages the rows of Y by kernel value instead. fitWithValidation repeats fit and
 * predict on this same object, so it replaces the model it holds.
 */
#include "numerics/KsRBF.h"

#include "core/KsEx.h"
#include "core/KsFastSqrt.h"
#include "core/KsStatusScope.h"
#include "numerics/KsMath.h"
#include "numerics/KsMathLists.h"
#include "numerics/KsMatrix.h"
#include "numerics/KsRegress.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Null stands for an unknown number; setUpNodes then leaves the kernel member alone.
float (*kernelByNumber(int number))(float)
{
    switch (number) {
    case 0:
        return ksRbfMultiquadric;
    case 1:
        return ksRbfInverseQuartic;
    case 2:
        return ksRbfGaussian;
    case 3:
        return ksRbfThinPlate;
    default:
        return nullptr;
    }
}

// X without row i, order kept.
KsMatrix withoutRow(const KsMatrix& m, int i)
{
    KsMatrix out(m.rows() - 1, m.cols());
    for (int r = 0, o = 0; r < m.rows(); ++r)
        if (r != i)
            std::copy(m.rowData(r), m.rowData(r) + m.cols(), out.rowData(o++));
    return out;
}

} // namespace

float ksRbfMultiquadric(float r)
{
    return ksFastSqrt(r * r + 1.0f);
}

float ksRbfInverseQuartic(float r)
{
    const float s = ksFastSqrt(r * r * r * r + 1.0f);
    const float e = ksRcpEstimate(s);
    // One Newton step for 1 / s, which squares the relative error of the estimate: for s = 2 and e
    // = 0.49 it gives 0.49 * (2 - 0.98) = 0.4998.
    return e * (2.0f - e * s);
}

float ksRbfGaussian(float r)
{
    return std::exp(-0.5f * r * r);
}

float ksRbfThinPlate(float r)
{
    // r * r * log(r) tends to 0 as r does, but computing it at 0 would multiply 0 by minus
    // infinity and give NaN.
    return r > 0.0f ? r * r * std::log(r) : 0.0f;
}

KsRBF::KsRBF() = default;
KsRBF::~KsRBF() = default;

void KsRBF::checkOptions(const Options& options, int d) const
{
    // The widths are read for every input dimension; a short vector would
    // be read past its end.
    if (options.widths.size() < d)
        throw KsEx(QStringLiteral("KsRBF:  %1 widths for %2 input dimensions")
                       .arg(options.widths.size())
                       .arg(d));
    // A number outside the table keeps the previous kernel; a new object
    // has none to keep.
    if (!kernelByNumber(options.kernel) && !kernel)
        throw KsEx(QStringLiteral("KsRBF:  Unknown kernel %1").arg(options.kernel));
}

void KsRBF::setUpNodes(const KsMatrix& centres, int d, int m, const Options& options)
{
    nodes.clear();
    normalize = options.normalize;
    outputWidth = m;
    if (auto k = kernelByNumber(options.kernel))
        kernel = k;
    for (int i = 0; i < centres.rows(); ++i) {
        auto node = std::make_unique<Node>();
        node->centre = centres.row(i);
        node->inverseWidths = KsVector(d, 1.0f);
        node->weights = KsVector(m, 0.0f);
        nodes.push_back(std::move(node));
    }
    // A second pass, because nodeWidths measures the distance to every other centre and so needs
    // all nodes in place.
    for (int i = 0; i < nodeCount(); ++i) {
        const KsVector w = options.widthMode == 1 ? nodeWidths(i, options.widths) : options.widths;
        // The floor keeps the reciprocal finite for a width of 0, which nodeWidths also returns
        // when two centres coincide.
        for (int j = 0; j < d; ++j)
            nodes[i]->inverseWidths[j] = ksRcpRefined(std::max(w[j], 1e-10f));
    }
}

// Scales the given widths by the distance from centre i to its nearest neighbour, itself measured
// in units of those widths. With a nearest distance of 3, widths (2, 4) become (6, 12), so
// isolated nodes reach further than crowded ones.
KsVector KsRBF::nodeWidths(int i, const KsVector& widths) const
{
    KsVector s(widths.size());
    for (int j = 0; j < widths.size(); ++j)
        s[j] = ksRcpRefined(std::max(widths[j], 1e-10f));
    float nearest = 1e38f;
    bool other = false;
    for (int k = 0; k < nodeCount(); ++k) {
        if (k == i)
            continue;
        other = true;
        const float dist = nodes[i]->centre.weightedDistance(nodes[k]->centre, s);
        if (dist < nearest)
            nearest = dist;
    }
    // A single centre has no neighbour to scale by, and the start value of nearest must not reach
    // the widths.
    if (!other)
        return widths;
    KsVector out(widths.size());
    for (int j = 0; j < widths.size(); ++j)
        out[j] = widths[j] * nearest;
    return out;
}

float KsRBF::nodeValue(const Node& node, const KsVector& x) const
{
    return kernel(node.centre.weightedDistance(x, node.inverseWidths));
}

// Every row of X becomes a node, and its row of Y is used directly. The nodes' own weights stay 0,
// so a model fitted earlier is gone and predict returns zeros until the next fit.
KsVector KsRBF::evaluate(const KsVector& query, const KsMatrix& X, const KsMatrix& Y,
                         const Options& options)
{
    if (X.rows() != Y.rows())
        throw KsEx("KsRBF:  Mismatched row counts");
    checkOptions(options, X.cols());
    if (query.size() < X.cols())
        throw KsEx(QStringLiteral("KsRBF:  Query of %1 values for %2 input dimensions")
                       .arg(query.size())
                       .arg(X.cols()));
    const int m = Y.cols();
    setUpNodes(X, X.cols(), m, options);

    KsVector out(m, 0.0f);
    KsVector best(m, 0.0f);
    float cmax = 0.0f;
    // The small start value keeps the divisor above 0 when the query is so far from every centre
    // that all Gaussian values underflow.
    float sum = 1e-8f;
    for (int i = 0; i < nodeCount(); ++i) {
        const float a = nodeValue(*nodes[i], query);
        const float* y = Y.rowData(i);
        for (int j = 0; j < m; ++j)
            out[j] += a * y[j];
        // The strict comparison keeps the earlier row when two are equally close.
        if (a > cmax) {
            cmax = a;
            std::copy(y, y + m, best.data());
        }
        sum += a;
    }
    out *= ksRcpRefined(sum);
    // Blends the average towards the strongest row. With cmax = 0.9, a best value of 10 and an
    // average of 5 give 0.81 * 10 + 0.19 * 5 = 9.05; at a centre the Gaussian is 1 and that row's
    // value comes back.
    const float c = cmax * cmax;
    for (int j = 0; j < m; ++j)
        out[j] = c * best[j] + (1.0f - c) * out[j];
    return out;
}

void KsRBF::fit(const KsMatrix& centres, const KsMatrix& X, const KsMatrix& Y,
                const KsVector& sampleWeights, const Options& options)
{
    if (X.rows() != Y.rows())
        throw KsEx("KsRBF:  Mismatched row counts");
    if (sampleWeights.size() != 0 && sampleWeights.size() != X.rows())
        throw KsEx("KsRBF:  Wrong number of rows for weights");
    if (centres.cols() != X.cols())
        throw KsEx("KsRBF:  Mismatched node and input data widths");
    checkOptions(options, X.cols());
    const int m = Y.cols();
    setUpNodes(centres, X.cols(), m, options);

    const int n = nodeCount();
    // One regressor per node, one target per output and one row per sample; addRow comes before
    // the x, y and weight of its sample are filled in.
    KsRegress regress(n, m, X.rows());
    for (int i = 0; i < X.rows(); ++i) {
        regress.addRow(true);
        const KsVector sample = X.row(i);
        float s = 0.0f;
        for (int k = 0; k < n; ++k) {
            const float v = nodeValue(*nodes[k], sample);
            *regress.x(k) = v;
            s += v;
        }
        // predict divides by the sum of kernel values when normalising, so the targets are
        // multiplied by it here. With a sum of 2, a target of 3 is fitted as 6, and predict turns
        // 6 back into 3.
        for (int t = 0; t < m; ++t)
            *regress.y(t) = normalize ? Y(i, t) * s : Y(i, t);
        if (sampleWeights.size() != 0)
            *regress.weight() = sampleWeights[i];
    }
    regress.fit();
    const KsMatrix c = regress.coefficientMatrix();
    // Column k of the coefficients holds node k's weight for each output.
    for (int k = 0; k < n; ++k)
        c.getColumn(k, nodes[k]->weights);
}

// Each sample is also a centre, so there are as many unknowns per output as rows.
void KsRBF::fitInterpolating(const KsMatrix& X, const KsMatrix& Y, const Options& options)
{
    fit(X, X, Y, KsVector(), options);
}

KsVector KsRBF::predict(const KsVector& x) const
{
    KsVector out(outputWidth, 0.0f);
    float s = 0.0f;
    for (const auto& node : nodes) {
        const float a = nodeValue(*node, x);
        for (int j = 0; j < outputWidth; ++j)
            out[j] += a * node->weights[j];
        s += a;
    }
    if (normalize)
        out *= ksRcpRefined(s);
    return out;
}

// Leaves out each row in turn, fits to the others and measures the error at the row left out. That
// takes n complete fits, and the object keeps the last of them, which lacks a row; a model of all
// rows needs another fit.
float KsRBF::fitWithValidation(const KsMatrix& X, const KsMatrix& Y, ErrorMetric& metric,
                               const Options& options, KsStatus* status)
{
    if (X.rows() != Y.rows())
        throw KsEx("KsRBF: Mismatched row counts");
    const int n = X.rows();
    if (n <= 1)
        throw KsEx("KsRBF:  Too few data points for validation");
    KsStatusScope scope(status, 0, n, true);
    QList<float> errors;
    for (int i = 0; i < n; ++i) {
        scope.showProgress(i, QString());
        if (scope.isCancelled())
            break;
        fitInterpolating(withoutRow(X, i), withoutRow(Y, i), options);
        const KsVector p = predict(X.row(i));
        errors.append(metric.error(Y.row(i), p, i));
    }
    // The median over the rows validated, also when cancelled early.
    if (errors.isEmpty())
        return std::numeric_limits<float>::quiet_NaN();
    return ksMedian(errors);
}
