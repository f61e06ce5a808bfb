#pragma once

#include "numerics/KsMatrix.h"
#include "numerics/KsVector.h"

#include <QList>
#include <QString>

#include <cstdint>

class KsByteStream;
class KsStatus;

// A small fully connected feed-forward network of logistic units, trained
// by on-line back-propagation with momentum. The input layer standardises
// each input ((x - mean) / sd); outputs leave the last sigmoid layer as
// activation * outputScale + outputOffset. Stored as tagged objects
// (10025 for the network, 10026 for a layer).
//
// A network is used by one thread at a time; the random generators of
// initialisation and training are process-wide and unlocked, so two
// networks must not be trained at once.
class KsNeuralNet
{
public:
    static constexpr uint32_t kTypeId = 10025;
    static constexpr uint32_t kLayerTypeId = 10026;
    // Bounds on what a stored network may declare before anything is
    // allocated for it.
    static constexpr int kMaxUnits = 1 << 20;
    static constexpr int64_t kMaxWeights = int64_t(1) << 24;

    struct TrainOptions
    {
        // 1: absolute errors; any other value: squared errors.
        int32_t errorType = 0;
        // The output layer's rate first, then each earlier layer's; layers
        // beyond the list use its last entry. Must not be empty.
        QList<float> learningRates{0.05f, 0.05f, 0.05f, 0.05f};
        float momentum = 0.5f;
        int32_t epochs = 100;
        bool normalizeInputs = true;
        // Maps each output's observed range to activations 0.25 .. 0.75.
        bool normalizeOutputs = true;
        // Share of the rows held out for validation.
        float validationFraction = 0.0f;
    };

    class Layer
    {
    public:
        Layer() = default;
        // Unlinks the layer from its neighbours.
        ~Layer();
        Layer(const Layer&) = delete;
        Layer& operator=(const Layer&) = delete;

        // The input layer: n units, one scale per input in a 1 x n matrix.
        void setupInput(int n);
        void setup(int inputs, int units);
        // With enable, the layer computes (x - mean) / sd, or x - mean
        // where sd is 0; without it, x.
        void setInputNormalization(const KsVector& mean, const KsVector& sd, bool enable);
        // Small random activations, biases and weights in [-0.01, 0.01).
        void randomize();
        void clear();
        // Back-propagates the target (in activation units) from this
        // layer, the output layer, and updates every layer but the input.
        void train(const KsVector& target, const TrainOptions& options);
        // next becomes this layer's successor.
        void link(Layer* next);

        // The input layer from x; any other layer from its predecessor.
        void forward(const KsVector& x);
        void backpropagate(const KsVector& target, const TrainOptions& options);
        void update(const TrainOptions& options, int index);

        bool isFirst() const { return !m_prev; }
        bool isHidden() const { return m_prev && m_next; }
        bool isLast() const { return !m_next; }
        int inputCount() const;
        int unitCount() const { return m_biases.size(); }
        const KsVector& activations() const { return m_activations; }
        const KsMatrix& weights() const { return m_weights; }
        const KsVector& biases() const { return m_biases; }
        Layer* prev() const { return m_prev; }
        Layer* next() const { return m_next; }

        // Weights and biases only; the stored shapes must be the layer's.
        void write(KsByteStream& stream) const;
        void read(KsByteStream& stream);

    private:
        Layer* m_prev = nullptr;
        Layer* m_next = nullptr;
        KsVector m_activations;
        KsMatrix m_weights;
        KsVector m_biases;
        KsVector m_deltas;
        KsMatrix m_weightSteps;
        KsVector m_biasSteps;
    };

    KsNeuralNet() = default;
    ~KsNeuralNet();
    KsNeuralNet(const KsNeuralNet&) = delete;
    KsNeuralNet& operator=(const KsNeuralNet&) = delete;

    // The unit counts of the layers, input layer first; at least one.
    void setLayers(const QList<int>& units);
    int layerCount() const { return m_layers.size(); }
    Layer* layer(int i) const { return m_layers.at(i); }
    const KsVector& outputScale() const { return m_outputScale; }
    const KsVector& outputOffset() const { return m_outputOffset; }

    void evaluate(const KsVector& x, KsVector& y);
    // One on-line step towards y after an evaluate of its input; scratch
    // receives the target in activation units.
    void trainSample(const KsVector& y, KsVector& scratch, const TrainOptions& options);
    // Re-initialises normalisation and weights, then trains for every
    // epoch (or until the status is cancelled). re receives the last
    // epoch's relative training errors; bestCve and bestEpoch the lowest
    // validation error of each output and its epoch.
    void train(const KsMatrix& X, const KsMatrix& Y, const TrainOptions& options, KsVector& re,
               KsVector& bestCve, KsVector& bestEpoch, KsStatus* status = nullptr);
    // The relative error of each output over the rows: the error of the
    // predictions against that of the column means.
    void relativeErrors(const KsMatrix& X, const KsMatrix& Y, const TrainOptions& options, KsVector& out);

    void write(KsByteStream& stream) const;
    // Replaces the network only when the whole stored form is sound.
    void read(KsByteStream& stream);
    // Written to a temporary file beside path, then put in its place.
    void save(const QString& path) const;
    void load(const QString& path);

private:
    void deleteLayers();
    void checkInput(const KsVector& x, const char* where) const;
    void checkData(const KsMatrix& X, const KsMatrix& Y, const char* where) const;
    void setOutputNormalization(const KsMatrix& Y, bool enable, KsVector& ymean);
    void predict(const KsMatrix& X, int row, KsVector& x, KsVector& y);
    void checkStoredShape() const;
    void swap(KsNeuralNet& other);

    QList<Layer*> m_layers;
    KsVector m_outputScale;
    KsVector m_outputOffset;
};

KsByteStream& operator<<(KsByteStream& stream, const KsNeuralNet& net);
KsByteStream& operator>>(KsByteStream& stream, KsNeuralNet& net);
KsByteStream& operator<<(KsByteStream& stream, const KsNeuralNet::Layer& layer);
KsByteStream& operator>>(KsByteStream& stream, KsNeuralNet::Layer& layer);
