/*
 * Trains, evaluates and stores a feed-forward network of sigmoid layers, kept in a list and also
 * linked to their neighbours. evaluate runs from the first layer, which merely scales and shifts
 * the inputs, to the last, whose activations an output scale and offset map to target units.
 * Layers keep their latest activations and training reads them, so a sample must be evaluated just
 * before trainSample is called for it. train sets both normalisations, restarts the weights and
 * repeats these two steps over shuffled rows.
 */
#include "numerics/KsNeuralNet.h"

#include "core/KsEx.h"
#include "core/KsFastSqrt.h"
#include "core/KsRandom.h"
#include "core/KsStatusScope.h"
#include "io/KsFileStream.h"
#include "io/KsFileUtils.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// Weight initialisation draws from one process-wide generator, the
// validation split and the shuffles from another; both start from the
// default seeds at first use, so a fresh process trains reproducibly.
KsRandom& initRandom()
{
    static KsRandom random;
    return random;
}

KsRandom& trainRandom()
{
    static KsRandom random;
    return random;
}

// Maps a draw of 0.75 to 0.005. Small weights keep the first sums near 0, where the sigmoid is
// steepest.
float smallRandom()
{
    return initRandom().nextFloat() * 0.02f - 0.01f;
}

float sigmoid(float a)
{
    return 1.0f / (std::exp(-a) + 1.0f);
}

bool absoluteErrors(const KsNeuralNet::TrainOptions& options)
{
    return options.errorType == 1;
}

// Adds one row's prediction error and its baseline (the error of the
// column mean) to the accumulators.
void ksAccumulateErrors(const KsMatrix& Y, int row, const KsVector& predicted, const KsVector& ymean,
                        bool absolute, KsVector& error, KsVector& baseline)
{
    for (int k = 0; k < Y.cols(); ++k) {
        const float e = Y(row, k) - predicted[k];
        const float b = Y(row, k) - ymean[k];
        error[k] += absolute ? std::fabs(e) : e * e;
        baseline[k] += absolute ? std::fabs(b) : b * b;
    }
}

// A result of 1 means no better than predicting the column mean, and 0 a perfect fit. Error 4 over
// baseline 16 gives about sqrt(0.25) = 0.5 for squared errors and 0.25 for absolute ones.
KsVector relativeOf(const KsVector& error, const KsVector& baseline, bool absolute)
{
    KsVector out(error.size());
    for (int k = 0; k < error.size(); ++k)
        out[k] = absolute ? error[k] / baseline[k] : ksFastSqrt(error[k] / baseline[k]);
    return out;
}

QString errorText(const KsVector& values)
{
    QStringList parts;
    for (int k = 0; k < values.size(); ++k)
        parts << QString::number(double(values[k]), 'f', 3);
    return parts.join(QStringLiteral(", "));
}

KsVector columnMeans(const KsMatrix& m)
{
    KsVector out(m.cols());
    for (int j = 0; j < m.cols(); ++j)
        out[j] = m.columnMean(j);
    return out;
}

void putNested(KsTaggedWriter& writer, int tag, KsMemoryStream& memory)
{
    writer.putObject(tag, memory, false);
    memory.clear();
}

[[noreturn]] void fail(const QString& message)
{
    throw KsEx(QStringLiteral("KsNeuralNet::read: ") + message);
}

} // namespace

// ---- Layer ----

KsNeuralNet::Layer::~Layer()
{
    // Both neighbours forget this layer, so layers can be deleted in any order without writing
    // through a dangling pointer.
    if (m_next)
        m_next->m_prev = m_prev;
    if (m_prev)
        m_prev->m_next = m_next;
}

// The input layer has one scale per unit, so its weights form a single row. They start at 0, and
// forward gives 0 for any finite input until setInputNormalization or read fills them.
void KsNeuralNet::Layer::setupInput(int n)
{
    m_activations = KsVector(n, 0.0f);
    m_biases = KsVector(n, 0.0f);
    m_deltas = KsVector(n, 0.0f);
    m_biasSteps = KsVector(n, 0.0f);
    m_weights.resize(1, n);
    m_weights.setZero();
    m_weightSteps.resize(1, n);
    m_weightSteps.setZero();
}

void KsNeuralNet::Layer::setup(int inputs, int units)
{
    m_activations = KsVector(units, 0.0f);
    m_biases = KsVector(units, 0.0f);
    m_deltas = KsVector(units, 0.0f);
    m_biasSteps = KsVector(units, 0.0f);
    m_weights.resize(units, inputs);
    m_weights.setZero();
    m_weightSteps.resize(units, inputs);
    m_weightSteps.setZero();
}

int KsNeuralNet::Layer::inputCount() const
{
    return isFirst() ? unitCount() : m_weights.cols();
}

void KsNeuralNet::Layer::setInputNormalization(const KsVector& mean, const KsVector& sd, bool enable)
{
    for (int i = 0; i < unitCount(); ++i) {
        // Mean 5 and deviation 2 give scale 0.5 and bias -2.5, so an input of 9 becomes 4.5 - 2.5
        // = 2. A deviation of 0 keeps scale 1, which avoids a division by zero; the mean is still
        // taken off.
        const float scale = enable && sd[i] > 0.0f ? 1.0f / sd[i] : 1.0f;
        m_weights(0, i) = scale;
        // The mean is taken off before the scaling: x * scale + bias is
        // then (x - mean) / sd.
        m_biases[i] = enable ? -mean[i] * scale : 0.0f;
    }
}

// Units with equal weights would receive equal updates and stay alike, so random values set them
// apart. The momentum steps are not touched here, which is why train calls clear first.
void KsNeuralNet::Layer::randomize()
{
    for (int i = 0; i < unitCount(); ++i) {
        m_activations[i] = smallRandom();
        m_biases[i] = smallRandom();
    }
    for (int i = 0; i < m_weights.rows(); ++i) {
        for (int j = 0; j < m_weights.cols(); ++j)
            m_weights(i, j) = smallRandom();
    }
}

void KsNeuralNet::Layer::clear()
{
    m_activations.setZero();
    m_biases.setZero();
    m_deltas.setZero();
    m_biasSteps.setZero();
    m_weights.setZero();
    m_weightSteps.setZero();
}

void KsNeuralNet::Layer::link(Layer* next)
{
    m_next = next;
    if (next)
        next->m_prev = this;
}

// Beyond the first layer the input is the previous layer's stored activations, not x, so layers
// must run in order from first to last.
void KsNeuralNet::Layer::forward(const KsVector& x)
{
    if (isFirst()) {
        for (int i = 0; i < x.size(); ++i)
            m_activations[i] = x[i] * m_weights(0, i) + m_biases[i];
        return;
    }
    m_weights.multiply(m_prev->m_activations, m_activations);
    for (int i = 0; i < unitCount(); ++i)
        m_activations[i] = sigmoid(m_activations[i] + m_biases[i]);
}

void KsNeuralNet::Layer::backpropagate(const KsVector& target, const TrainOptions& options)
{
    const bool absolute = absoluteErrors(options);
    for (int i = 0; i < unitCount(); ++i) {
        const float o = m_activations[i];
        // With squared errors, o = 0.5 and target 0.75 give g = 0.5 and a delta of 0.25 * 0.5 =
        // 0.125. Absolute errors pass on just the sign, so the same values give g = 1 and a delta
        // of 0.25.
        const float g = absolute ? (target[i] > o ? 1.0f : -1.0f) : 2.0f * (target[i] - o);
        m_deltas[i] = o * (1.0f - o) * g;
    }
    // Stops short of the input layer, whose scales are normalisation and are not learned.
    for (Layer* l = this; l->m_prev && !l->m_prev->isFirst(); l = l->m_prev) {
        Layer* p = l->m_prev;
        for (int i = 0; i < l->m_weights.cols(); ++i) {
            // Column i of the weights holds what unit i of p feeds into the units of l, so the sum
            // gathers its share of their deltas. No weight may be updated until this whole pass is
            // done.
            float s = 0.0f;
            for (int j = 0; j < l->unitCount(); ++j)
                s += l->m_weights(j, i) * l->m_deltas[j];
            const float a = p->m_activations[i];
            p->m_deltas[i] = a * (1.0f - a) * s;
        }
    }
}

void KsNeuralNet::Layer::update(const TrainOptions& options, int index)
{
    const float momentum = options.momentum;
    for (Layer* l = this; l && !l->isFirst(); l = l->m_prev, ++index) {
        // index counts layers back from the output, and the last rate serves the remaining ones:
        // with rates 0.1 and 0.05 and three trained layers, the output layer uses 0.1 and the
        // other two 0.05. The list must not be empty.
        const float rate = options.learningRates.at(std::min(index, options.learningRates.size() - 1));
        const KsVector& input = l->m_prev->m_activations;
        for (int i = 0; i < l->unitCount(); ++i) {
            const float d = rate * l->m_deltas[i];
            for (int j = 0; j < l->m_weights.cols(); ++j) {
                // Part of the previous step is carried on: with momentum 0.9, an earlier step of
                // 0.01 adds 0.009. Deltas point downhill, so steps are added.
                const float step = l->m_weightSteps(i, j) * momentum + d * input[j];
                l->m_weights(i, j) += step;
                l->m_weightSteps(i, j) = step;
            }
            const float step = d + l->m_biasSteps[i] * momentum;
            l->m_biases[i] += step;
            l->m_biasSteps[i] = step;
        }
    }
}

void KsNeuralNet::Layer::train(const KsVector& target, const TrainOptions& options)
{
    backpropagate(target, options);
    update(options, 0);
}

void KsNeuralNet::Layer::write(KsByteStream& stream) const
{
    KsTaggedWriter writer(stream, kLayerTypeId, 1);
    KsMemoryStream memory(1024);
    m_weights.write(memory);
    putNested(writer, 1, memory);
    m_biases.write(memory);
    putNested(writer, 2, memory);
}

void KsNeuralNet::Layer::read(KsByteStream& stream)
{
    KsTaggedReader reader(stream, kLayerTypeId, QStringLiteral("KsNeuralNet::Layer"));
    // Taken before reading, because reading replaces the matrix that holds the expected shape.
    const int rows = m_weights.rows();
    const int cols = m_weights.cols();
    const int units = unitCount();
    while (reader.next()) {
        if (reader.tag() == 1)
            m_weights.read(reader.getObject());
        else if (reader.tag() == 2)
            m_biases.read(reader.getObject());
    }
    // Every later step indexes by the layer sizes, so a stored matrix or
    // vector of another shape is a damaged file, not a smaller network.
    if (m_weights.rows() != rows || m_weights.cols() != cols || m_biases.size() != units)
        throw KsEx(QStringLiteral("KsNeuralNet::Layer::read: Stored weights of %1 x %2 and %3 biases "
                                  "do not fit a layer of %4 x %5")
                       .arg(m_weights.rows())
                       .arg(m_weights.cols())
                       .arg(m_biases.size())
                       .arg(rows)
                       .arg(cols));
}

// ---- Network ----

KsNeuralNet::~KsNeuralNet()
{
    deleteLayers();
}

void KsNeuralNet::deleteLayers()
{
    qDeleteAll(m_layers);
    m_layers.clear();
}

void KsNeuralNet::setLayers(const QList<int>& units)
{
    if (units.isEmpty())
        throw KsEx("KsNeuralNet::setLayers: No layers");
    // All counts are checked before the old layers go, so a rejected list leaves the network
    // unchanged.
    for (int n : units) {
        if (n < 1)
            throw KsEx(QStringLiteral("KsNeuralNet::setLayers: Invalid unit count %1").arg(n));
    }
    deleteLayers();
    for (int i = 0; i < units.size(); ++i) {
        auto* layer = new Layer;
        if (i == 0) {
            layer->setupInput(units[0]);
        } else {
            layer->setup(units[i - 1], units[i]);
            m_layers.last()->link(layer);
        }
        m_layers.append(layer);
    }
    m_outputScale = KsVector(units.last(), 1.0f);
    m_outputOffset = KsVector(units.last(), 0.0f);
}

void KsNeuralNet::checkInput(const KsVector& x, const char* where) const
{
    if (m_layers.isEmpty())
        throw KsEx(QStringLiteral("KsNeuralNet::%1: The network has no layers").arg(QLatin1String(where)));
    if (x.size() != m_layers.first()->unitCount())
        throw KsEx(QStringLiteral("KsNeuralNet::%1: %2 inputs for a network of %3")
                       .arg(QLatin1String(where))
                       .arg(x.size())
                       .arg(m_layers.first()->unitCount()));
}

void KsNeuralNet::evaluate(const KsVector& x, KsVector& y)
{
    checkInput(x, "evaluate");
    for (Layer* l : m_layers)
        l->forward(x);
    const KsVector& out = m_layers.last()->activations();
    y.resize(out.size());
    // Undoes the scaling trainSample applies to targets: with scale 40 and offset 0, an activation
    // of 0.5 becomes 20.
    for (int k = 0; k < out.size(); ++k)
        y[k] = out[k] * m_outputScale[k] + m_outputOffset[k];
}

// Does no forward pass itself; scratch receives the target converted to activation units.
void KsNeuralNet::trainSample(const KsVector& y, KsVector& scratch, const TrainOptions& options)
{
    if (m_layers.isEmpty() || y.size() != m_outputScale.size() || options.learningRates.isEmpty())
        throw KsEx("KsNeuralNet::trainSample: Target does not fit the network");
    scratch.resize(y.size());
    for (int k = 0; k < y.size(); ++k)
        scratch[k] = (y[k] - m_outputOffset[k]) / m_outputScale[k];
    m_layers.last()->train(scratch, options);
}

void KsNeuralNet::checkData(const KsMatrix& X, const KsMatrix& Y, const char* where) const
{
    if (m_layers.isEmpty() || X.cols() != m_layers.first()->unitCount() || Y.cols() != m_outputScale.size()
        || X.rows() != Y.rows() || X.rows() < 1)
        throw KsEx(QStringLiteral("KsNeuralNet::%1: Data of %2 x %3 and %4 x %5 does not fit the network")
                       .arg(QLatin1String(where))
                       .arg(X.rows())
                       .arg(X.cols())
                       .arg(Y.rows())
                       .arg(Y.cols()));
}

// outputOffset = ymin - range / 2 and outputScale = 2 * range put the
// observed range at activations 0.25 .. 0.75. A constant column counts as
// a range of 1, so that its targets stay finite.
void KsNeuralNet::setOutputNormalization(const KsMatrix& Y, bool enable, KsVector& ymean)
{
    ymean = columnMeans(Y);
    for (int k = 0; k < Y.cols(); ++k) {
        const float ymin = ksColumnMin(Y, k);
        float range = ksColumnMax(Y, k) - ymin;
        // The negated test also replaces a NaN range. Targets from 10 to 30 have range 20, which
        // gives offset 0 and scale 40, so 10 maps to 0.25 and 30 to 0.75.
        if (!(range > 0.0f))
            range = 1.0f;
        m_outputOffset[k] = enable ? ymin - range * 0.5f : 0.0f;
        m_outputScale[k] = enable ? range * 2.0f : 1.0f;
    }
}

void KsNeuralNet::predict(const KsMatrix& X, int row, KsVector& x, KsVector& y)
{
    X.getRow(row, x);
    evaluate(x, y);
}

// The network ends with the weights of the last epoch run. bestCve and bestEpoch record the lowest
// validation error of each output and when it occurred; the weights of that epoch are not
// restored.
void KsNeuralNet::train(const KsMatrix& X, const KsMatrix& Y, const TrainOptions& options, KsVector& re,
                        KsVector& bestCve, KsVector& bestEpoch, KsStatus* status)
{
    checkData(X, Y, "train");
    if (options.learningRates.isEmpty())
        throw KsEx("KsNeuralNet::train: No learning rates");
    const int n = X.cols();
    const int m = Y.cols();
    const int rows = X.rows();

    KsVector mean(n), sd(n);
    for (int i = 0; i < n; ++i) {
        mean[i] = X.columnMean(i);
        sd[i] = X.columnStdDev(i);
    }
    m_layers.first()->setInputNormalization(mean, sd, options.normalizeInputs);
    KsVector ymean;
    setOutputNormalization(Y, options.normalizeOutputs, ymean);
    for (int i = 1; i < m_layers.size(); ++i) {
        // clear also zeroes the momentum steps, so none carry over from an earlier run.
        m_layers[i]->clear();
        m_layers[i]->randomize();
    }

    std::vector<int> order(static_cast<size_t>(rows));
    std::vector<bool> heldOut(static_cast<size_t>(rows), false);
    // Caps the held-out rows: 10 rows at a fraction of 0.25 give int(2.5) = 2. Rows are drawn one
    // by one at that chance, so fewer may be held out.
    const int limit = static_cast<int>(static_cast<float>(rows) * options.validationFraction);
    int held = 0;
    for (int r = 0; r < rows; ++r) {
        order[static_cast<size_t>(r)] = r;
        // The cap is tested first, so no numbers are drawn once it is reached. Swapping the tests
        // would alter the later shuffles.
        if (held < limit && options.validationFraction > trainRandom().nextFloat()) {
            heldOut[static_cast<size_t>(r)] = true;
            ++held;
        }
    }

    KsStatusScope scope(status, 0, options.epochs, true);
    re = KsVector(m, 0.0f);
    // Without held-out rows these starting values are what the caller gets back; real epochs count
    // from 1.
    bestCve = KsVector(m, 1000000.0f);
    bestEpoch = KsVector(m, 0.0f);
    const bool absolute = absoluteErrors(options);
    KsVector x, y, target;
    for (int e = 1; e <= options.epochs; ++e) {
        scope.showProgress(e, QString());
        if (scope.isCancelled())
            break;
        // order is shuffled further in each epoch, not reset. heldOut is indexed by row number
        // rather than position, so the split stays fixed.
        for (int p = 0; p < rows; ++p) {
            const int q = static_cast<int>(trainRandom().nextFloat() * static_cast<float>(rows));
            std::swap(order[static_cast<size_t>(p)], order[static_cast<size_t>(q)]);
        }
        KsVector trainError(m, 0.0f), trainBase(m, 0.0f), cvError(m, 0.0f), cvBase(m, 0.0f);
        for (int r : order) {
            predict(X, r, x, y);
            if (heldOut[static_cast<size_t>(r)]) {
                ksAccumulateErrors(Y, r, y, ymean, absolute, cvError, cvBase);
                continue;
            }
            // Measured before this row's own update, while the weights shift from row to row, so
            // re is a running figure; relativeErrors measures with fixed weights.
            ksAccumulateErrors(Y, r, y, ymean, absolute, trainError, trainBase);
            trainSample(Y.row(r), target, options);
        }
        re = relativeOf(trainError, trainBase, absolute);
        QString report = QStringLiteral("Epoch %1").arg(e) + QStringLiteral(": RE: ") + errorText(re);
        if (held > 0) {
            const KsVector cve = relativeOf(cvError, cvBase, absolute);
            report += QStringLiteral("; CVE: ") + errorText(cve);
            for (int k = 0; k < m; ++k) {
                // Outputs are compared separately, so their best epochs may differ. A NaN fails
                // the comparison and leaves the earlier best in place.
                if (cve[k] < bestCve[k]) {
                    bestCve[k] = cve[k];
                    bestEpoch[k] = static_cast<float>(e);
                }
            }
        }
        scope.showMessage(report);
    }
}

// The baseline uses the means of the given Y, not those of the training data.
void KsNeuralNet::relativeErrors(const KsMatrix& X, const KsMatrix& Y, const TrainOptions& options,
                                 KsVector& out)
{
    checkData(X, Y, "relativeErrors");
    const bool absolute = absoluteErrors(options);
    const KsVector ymean = columnMeans(Y);
    KsVector error(Y.cols(), 0.0f), baseline(Y.cols(), 0.0f);
    KsVector x, y;
    for (int r = 0; r < X.rows(); ++r) {
        predict(X, r, x, y);
        ksAccumulateErrors(Y, r, y, ymean, absolute, error, baseline);
    }
    out = relativeOf(error, baseline, absolute);
}

// ---- Files ----

void KsNeuralNet::write(KsByteStream& stream) const
{
    KsTaggedWriter writer(stream, kTypeId, 1);
    // The sizes must come first: read builds the layers on tag 1 and fills them from the tag 2
    // records in order.
    writer.beginInt32Array(1, m_layers.size());
    for (const Layer* l : m_layers)
        writer.putArrayInt32(l->unitCount());
    writer.finishArray();
    KsMemoryStream memory(1024);
    for (const Layer* l : m_layers) {
        l->write(memory);
        putNested(writer, 2, memory);
    }
    m_outputScale.write(memory);
    putNested(writer, 3, memory);
    m_outputOffset.write(memory);
    putNested(writer, 4, memory);
}

namespace {

// The unit counts must be whole and small enough to allocate.
void checkUnits(const QList<int>& units)
{
    if (units.isEmpty())
        fail(QStringLiteral("No layers"));
    int64_t weights = 0;
    // Starting from 1 counts the input layer's single row. Units 3, 5 and 2 give 3 + 15 + 10 = 28
    // weights, summed in 64 bits against overflow.
    int previous = 1;
    for (int n : units) {
        if (n < 1 || n > KsNeuralNet::kMaxUnits)
            fail(QStringLiteral("Invalid unit count %1").arg(n));
        weights += int64_t(previous) * n;
        previous = n;
    }
    if (weights > KsNeuralNet::kMaxWeights)
        fail(QStringLiteral("%1 weights exceed the limit").arg(weights));
}

} // namespace

void KsNeuralNet::read(KsByteStream& stream)
{
    // Everything is read into a local network, so an exception part way leaves this one unchanged.
    KsNeuralNet net;
    KsTaggedReader reader(stream, kTypeId, QStringLiteral("KsNeuralNet"));
    int layersRead = 0;
    bool haveScale = false, haveOffset = false;
    while (reader.next()) {
        switch (reader.tag()) {
        case 1: {
            if (!net.m_layers.isEmpty())
                fail(QStringLiteral("Layer sizes given twice"));
            const QList<int> units = reader.getInt32List();
            // Must precede setLayers, which would allocate whatever sizes the stream asks for.
            checkUnits(units);
            net.setLayers(units);
            break;
        }
        case 2:
            // Also catches a layer record that comes before the sizes, when no layers exist.
            if (layersRead >= net.m_layers.size())
                fail(QStringLiteral("Layer record %1 without its layer").arg(layersRead + 1));
            net.m_layers[layersRead++]->read(reader.getObject());
            break;
        case 3:
            net.m_outputScale.read(reader.getObject());
            haveScale = true;
            break;
        case 4:
            net.m_outputOffset.read(reader.getObject());
            haveOffset = true;
            break;
        default:
            break;
        }
    }
    // A file cut at an item boundary reads as a shorter object, so every
    // part the writer puts must be there.
    if (net.m_layers.isEmpty() || layersRead != net.m_layers.size() || !haveScale || !haveOffset)
        fail(QStringLiteral("Incomplete network (%1 of %2 layers)").arg(layersRead).arg(net.m_layers.size()));
    net.checkStoredShape();
    // The local network now holds the old layers and frees them on return.
    swap(net);
}

// evaluate indexes both vectors by output unit, so a shorter one would be read past its end.
void KsNeuralNet::checkStoredShape() const
{
    const int m = m_layers.last()->unitCount();
    if (m_outputScale.size() != m || m_outputOffset.size() != m)
        fail(QStringLiteral("Output scale and offset of %1 and %2 values for %3 outputs")
                 .arg(m_outputScale.size())
                 .arg(m_outputOffset.size())
                 .arg(m));
}

// Only the list changes hands; the links run between layers and stay valid under the new owner.
void KsNeuralNet::swap(KsNeuralNet& other)
{
    std::swap(m_layers, other.m_layers);
    std::swap(m_outputScale, other.m_outputScale);
    std::swap(m_outputOffset, other.m_outputOffset);
}

void KsNeuralNet::save(const QString& path) const
{
    const QFileInfo info(path);
    // For net.dat the lead is .net.dat.new-, and escaping keeps its dots from matching any
    // character in the pattern.
    const QString lead = QStringLiteral(".") + info.fileName() + QStringLiteral(".new-");
    ksRemoveOrphanedTemporaries(info.absolutePath(), ksOwnTempPattern(QRegularExpression::escape(lead)));
    const QString temp = ksCreateOwnTempFile(info.absolutePath(), lead);
    // close is inside the try, so a failure while finishing the file also removes the temporary.
    // The target is replaced after that.
    try {
        KsFileStream stream;
        stream.open(temp, KsFileDevice::WriteOnly | KsFileDevice::Create | KsFileDevice::Truncate
                              | KsFileDevice::Untranslated);
        write(stream);
        stream.close();
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    ksSafeReplace(path, temp);
}

// Adds the path to the error. read swaps its result in last, so a damaged file leaves the current
// network in place.
void KsNeuralNet::load(const QString& path)
{
    try {
        KsFileStream stream;
        stream.open(path, KsFileDevice::ReadOnly | KsFileDevice::Untranslated);
        read(stream);
        stream.close();
    } catch (const KsEx& e) {
        throw KsEx(QStringLiteral("KsNeuralNet::load: '%1': %2").arg(path, e.message()));
    }
}

KsByteStream& operator<<(KsByteStream& stream, const KsNeuralNet& net)
{
    net.write(stream);
    return stream;
}

KsByteStream& operator>>(KsByteStream& stream, KsNeuralNet& net)
{
    net.read(stream);
    return stream;
}

KsByteStream& operator<<(KsByteStream& stream, const KsNeuralNet::Layer& layer)
{
    layer.write(stream);
    return stream;
}

// The layer must already have its shape, since read checks the stored sizes against it.
KsByteStream& operator>>(KsByteStream& stream, KsNeuralNet::Layer& layer)
{
    layer.read(stream);
    return stream;
}
