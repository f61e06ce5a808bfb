#pragma once

#include "numerics/KsVector.h"

#include <memory>
#include <vector>

class KsMatrix;
class KsStatus;

// Radial-basis-function interpolation of vector-valued samples over d
// input dimensions. Each sample (or given centre) becomes a node with
// per-dimension widths; a kernel of the width-scaled distance between a
// node and a query weights that node's contribution. evaluate blends the
// sample values directly; fit solves for node output weights by least
// squares, which predict then uses.
class KsRBF
{
public:
    struct Node
    {
        KsVector centre;
        KsVector inverseWidths;
        KsVector weights;
    };

    struct Options
    {
        // 1: each node's widths are the base widths scaled by the distance
        // (in base-width units) to its nearest neighbour; other values:
        // the base widths as given.
        int widthMode = 1;
        // Base width per input dimension; at least d values.
        KsVector widths;
        bool normalize = false;
        // 0 multiquadric, 1 inverse quartic, 2 Gaussian, 3 thin plate.
        int kernel = 1;
    };

    // The error of one left-out prediction in fitWithValidation.
    class ErrorMetric
    {
    public:
        virtual ~ErrorMetric() = default;
        virtual float error(const KsVector& actual, const KsVector& predicted, int row) = 0;
    };

    KsRBF();
    ~KsRBF();
    KsRBF(const KsRBF&) = delete;
    KsRBF& operator=(const KsRBF&) = delete;

    // The kernel-weighted mean of the rows of Y, pulled towards the best
    // matching sample by the square of its kernel value.
    KsVector evaluate(const KsVector& query, const KsMatrix& X, const KsMatrix& Y,
                      const Options& options);
    // Least-squares node weights; an empty sampleWeights weighs every row 1.
    void fit(const KsMatrix& centres, const KsMatrix& X, const KsMatrix& Y,
             const KsVector& sampleWeights, const Options& options);
    void fitInterpolating(const KsMatrix& X, const KsMatrix& Y, const Options& options);
    KsVector predict(const KsVector& x) const;
    float nodeValue(const Node& node, const KsVector& x) const;
    // Leave-one-out validation of the interpolating fit: the median of the
    // metric's errors. Cancelled through the status, it gives the median
    // over the rows done so far (NaN when none is done).
    float fitWithValidation(const KsMatrix& X, const KsMatrix& Y, ErrorMetric& metric,
                            const Options& options, KsStatus* status = nullptr);
    KsVector nodeWidths(int i, const KsVector& widths) const;

    int nodeCount() const { return static_cast<int>(nodes.size()); }
    const Node& node(int i) const { return *nodes[static_cast<size_t>(i)]; }

private:
    void checkOptions(const Options& options, int d) const;
    void setUpNodes(const KsMatrix& centres, int d, int m, const Options& options);

    std::vector<std::unique_ptr<Node>> nodes;
    bool normalize = false;
    int outputWidth = 0;
    float (*kernel)(float) = nullptr;
};

float ksRbfMultiquadric(float r);
float ksRbfInverseQuartic(float r);
float ksRbfGaussian(float r);
float ksRbfThinPlate(float r);
