/*
 * Exercises KsNeuralNet from building layers through training and evaluation to storage, using
 * small data sets whose results can be worked out by hand or compared with a known function. The
 * network tests set the layer sizes, train, and then read outputs or layer activations, because
 * evaluate leaves its intermediate values in the layers. Storage tests assemble files in memory
 * from tagged items, which lets them vary the order, shape or number of items. Reads that fail
 * must throw a KsEx and leave the receiving network's layers as they were. RecordingStatus
 * collects progress and messages, and can cancel a training from inside a progress call.
 */
#include "RecordingStatus.h"

#include "core/KsEx.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedWriter.h"
#include "numerics/KsMatrix.h"
#include "numerics/KsNeuralNet.h"
#include "numerics/KsVector.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using Options = KsNeuralNet::TrainOptions;

// Serialises through the stream operator. The QByteArray constructor with pointer and length
// copies the bytes, so the result outlives the local stream. Two networks can then be compared
// byte for byte.
QByteArray stored(const KsNeuralNet& net)
{
    KsMemoryStream stream(1024);
    stream << net;
    const int64_t size = stream.size();
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(size));
}

// The message of the KsEx that reading the bytes throws; empty if none.
std::string readError(QByteArray bytes, KsNeuralNet& net)
{
    try {
        // The parameter is taken by value, and non-const data() detaches it from the caller's
        // array, so the stream works on a private buffer and one good file can be cut and reused
        // many times.
        KsMemoryStream in(bytes.data(), uint32_t(bytes.size()));
        in >> net;
    } catch (const KsEx& e) {
        return e.message().toStdString();
    }
    return "";
}

// Runs a write callback on a bare stream, without the network type id or item tags that netFile
// adds. The result is a stored object that is not a network.
QByteArray nested(const std::function<void(KsByteStream&)>& write)
{
    KsMemoryStream stream(1024);
    write(stream);
    const int64_t size = stream.size();
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(size));
}

// A network file built item by item.
QByteArray netFile(const std::function<void(KsTaggedWriter&, KsMemoryStream&)>& items)
{
    KsMemoryStream stream(1024);
    {
        // The inner block destroys the writer before size and bytes are read, so whatever its
        // destructor still adds to the stream is included in the result.
        KsTaggedWriter writer(stream, KsNeuralNet::kTypeId, 1);
        // Scratch stream lent to the callback for nested objects; putNested empties it again after
        // each one.
        KsMemoryStream memory(1024);
        items(writer, memory);
    }
    const int64_t size = stream.size();
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(size));
}

// Writes the object to the scratch stream first and then wraps that stream's contents as one
// tagged item. The scratch stream must be empty on entry, and the final clear keeps that true for
// the next call; otherwise the next item would carry the previous object's bytes too.
void putNested(KsTaggedWriter& writer, int tag, KsMemoryStream& memory, const std::function<void(KsByteStream&)>& write)
{
    write(memory);
    writer.putObject(tag, memory, false);
    memory.clear();
}

// Takes the values row by row. The row count is an integer division, so 8 values with 2 columns
// give 4 rows, and the number of values has to be a multiple of cols.
KsMatrix matrixOf(std::initializer_list<float> values, int cols)
{
    return KsMatrix(values.begin(), int(values.size()) / cols, cols);
}

// For networks with two inputs; returns the first output and ignores further ones.
float output(KsNeuralNet& net, float a, float b)
{
    KsVector y;
    net.evaluate(KsVector(a, b), y);
    return y[0];
}

// Target surface for the fitting test. At (-2, -2) it gives -0.909 * 0.540 + 1.2, about 0.71.
float smooth(float x, float y)
{
    return std::sin(x) * std::cos(0.5f * y) + 0.3f * x * y;
}

// Requires all four corners to lie within 0.15 of their targets. The && skips further evaluations
// after the first miss.
bool learnedXor(KsNeuralNet& net)
{
    const float inputs[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    const float targets[4] = {0, 1, 1, 0};
    bool learned = true;
    for (int i = 0; i < 4; ++i)
        learned = learned && std::fabs(output(net, inputs[i][0], inputs[i][1]) - targets[i]) < 0.15f;
    return learned;
}

// Small random starts leave on-line back-propagation on XOR in a flat
// local minimum now and then (about one start in twenty here); training
// starts afresh each time, so three trainings make a failure a fault.
bool trainXor(KsNeuralNet& net)
{
    // Rows follow the same order as the tables in learnedXor: (0,0), (0,1), (1,0), (1,1).
    const KsMatrix X = matrixOf({0, 0, 0, 1, 1, 0, 1, 1}, 2);
    const KsMatrix Y = matrixOf({0, 1, 1, 0}, 1);
    net.setLayers({2, 4, 1});
    Options options;
    options.learningRates = {2.0f};
    options.momentum = 0.9f;
    options.epochs = 3000;
    KsVector re, cve, epoch;
    // With about one bad start in twenty, three independent failures in a row come to about 1 in
    // 8000. The loop stops at the first success, so the caller's network holds the weights that
    // passed the check.
    for (int attempt = 0; attempt < 3; ++attempt) {
        net.train(X, Y, options, re, cve, epoch);
        if (learnedXor(net))
            return true;
    }
    return false;
}

} // namespace

TEST(KsNeuralNet, SetLayersBuildsLinkedChain)
{
    KsNeuralNet net;
    net.setLayers({3, 5, 2});
    ASSERT_EQ(net.layerCount(), 3);
    // After the input layer, weights have one row per unit and one column per unit of the layer
    // before, so {3, 5, 2} gives 5 x 3 and 2 x 5. The input layer differs: a single row of 3
    // weights for its 3 units.
    const struct
    {
        int rows, cols, inputs, units;
        bool first, hidden, last;
    } expected[] = {{1, 3, 3, 3, true, false, false}, {5, 3, 3, 5, false, true, false}, {2, 5, 5, 2, false, false, true}};
    for (int i = 0; i < 3; ++i) {
        const KsNeuralNet::Layer* l = net.layer(i);
        EXPECT_EQ(l->weights().rows(), expected[i].rows) << i;
        EXPECT_EQ(l->weights().cols(), expected[i].cols) << i;
        EXPECT_EQ(l->inputCount(), expected[i].inputs) << i;
        EXPECT_EQ(l->unitCount(), expected[i].units) << i;
        EXPECT_EQ(l->isFirst(), expected[i].first) << i;
        EXPECT_EQ(l->isHidden(), expected[i].hidden) << i;
        EXPECT_EQ(l->isLast(), expected[i].last) << i;
    }
    EXPECT_EQ(net.layer(1)->prev(), net.layer(0));
    EXPECT_EQ(net.layer(1)->next(), net.layer(2));
    // Before training the output mapping is the identity, with one scale and one offset per output
    // unit.
    EXPECT_EQ(net.outputScale(), KsVector(2, 1.0f));
    EXPECT_EQ(net.outputOffset(), KsVector(2, 0.0f));

    // Deleting a middle layer closes the chain around it.
    {
        KsNeuralNet::Layer a, c;
        // b is on the heap so that it can be destroyed while both neighbours are alive. Its
        // destructor has to join a and c, or they would be left with dangling pointers.
        auto* b = new KsNeuralNet::Layer;
        a.link(b);
        b->link(&c);
        delete b;
        EXPECT_EQ(a.next(), &c);
        EXPECT_EQ(c.prev(), &a);
    }
    EXPECT_THROW(net.setLayers({}), KsEx);
}

// Column 0 has mean 10 and deviation 2, column 1 is constant 3. The input
// layer must standardise: (x - mean) / sd, and x - mean where sd is 0.
// The output column over [10, 20] maps to activations 0.25 .. 0.75.
TEST(KsNeuralNet, TrainingSetsUpNormalisation)
{
    // The expected deviation divides by the number of rows: the squared differences sum to 16, and
    // 16 / 4 is 2 squared. Dividing by 3 would give about 2.31 and break the table below.
    const KsMatrix X = matrixOf({8, 3, 12, 3, 8, 3, 12, 3}, 2);
    const KsMatrix Y = matrixOf({10, 20, 15, 12}, 1);
    KsNeuralNet net;
    net.setLayers({2, 2, 1});
    Options options;
    // With no epochs, train still derives the normalisation from the data, so the mapping can be
    // checked apart from learning.
    options.epochs = 0;
    KsVector re, cve, epoch;
    net.train(X, Y, options, re, cve, epoch);
    // An activation a stands for the output a * 20 + 5, so 10 corresponds to 0.25 and 20 to 0.75.
    EXPECT_FLOAT_EQ(net.outputOffset()[0], 5.0f);
    EXPECT_FLOAT_EQ(net.outputScale()[0], 20.0f);

    const struct
    {
        // Inputs and the expected activations of the input layer. For (6, 5) these are (6 - 10) /
        // 2 = -2 and 5 - 3 = 2.
        float x0, x1, a0, a1;
    } table[] = {{10, 3, 0, 0}, {12, 3, 1, 0}, {6, 5, -2, 2}, {0, 0, -5, -3}};
    KsVector y;
    for (const auto& row : table) {
        net.evaluate(KsVector(row.x0, row.x1), y);
        EXPECT_NEAR(net.layer(0)->activations()[0], row.a0, 1e-5) << row.x0;
        EXPECT_NEAR(net.layer(0)->activations()[1], row.a1, 1e-5) << row.x1;
    }

    // Without normalisation the layer passes inputs through; a constant
    // output column still gives finite targets.
    options.normalizeInputs = false;
    net.train(X, matrixOf({7, 7, 7, 7}, 1), options, re, cve, epoch);
    net.evaluate(KsVector(6.0f, 5.0f), y);
    EXPECT_FLOAT_EQ(net.layer(0)->activations()[0], 6.0f);
    // A constant column has a range of 0, so a scale taken directly from the range would divide by
    // zero when targets are computed.
    EXPECT_TRUE(std::isfinite(net.outputScale()[0]) && net.outputScale()[0] > 0);
    // Now weights really change: a target that was NaN or infinite would spread through them into
    // the output.
    options.epochs = 5;
    net.train(X, matrixOf({7, 7, 7, 7}, 1), options, re, cve, epoch);
    net.evaluate(KsVector(8.0f, 3.0f), y);
    EXPECT_TRUE(std::isfinite(y[0]));
}

TEST(KsNeuralNet, LearnsXor)
{
    KsNeuralNet net;
    EXPECT_TRUE(trainXor(net));
    EXPECT_NEAR(output(net, 0, 1), 1.0f, 0.15f);
    EXPECT_NEAR(output(net, 1, 1), 0.0f, 0.15f);
}

// A smooth surface on a 9 x 9 grid, checked between the grid points.
TEST(KsNeuralNet, LearnsSmoothSurface)
{
    KsMatrix X(81, 2), Y(81, 1);
    for (int i = 0; i < 81; ++i) {
        // Row i maps to column i % 9 and line i / 9 of the grid, both running from -2 to 2 in
        // steps of 0.5. Row 10 is (-1.5, -1.5) and row 80 is (2, 2).
        X(i, 0) = -2.0f + 0.5f * float(i % 9);
        X(i, 1) = -2.0f + 0.5f * float(i / 9);
        Y(i, 0) = smooth(X(i, 0), X(i, 1));
    }
    KsNeuralNet net;
    net.setLayers({2, 10, 1});
    Options options;
    options.learningRates = {0.3f};
    options.momentum = 0.7f;
    options.epochs = 1500;
    KsVector re, cve, epoch;
    net.train(X, Y, options, re, cve, epoch);
    KsVector rel;
    // Measures the finished network on the training samples; the result has to agree with the
    // error that train returned to within 0.05.
    net.relativeErrors(X, Y, options, rel);
    EXPECT_LT(rel[0], 0.1f);
    EXPECT_NEAR(rel[0], re[0], 0.05f);
    // None of these coordinates is a multiple of 0.5, so no point was a sample, and all lie inside
    // [-2, 2], so nothing is extrapolated.
    for (float x : {-1.75f, -0.6f, 0.3f, 1.25f}) {
        for (float y : {-1.4f, 0.1f, 1.6f})
            EXPECT_NEAR(output(net, x, y), smooth(x, y), 0.15f) << x << ", " << y;
    }
}

// The per-epoch report, the validation split and cancellation.
TEST(KsNeuralNet, ReportsEpochsAndStopsWhenCancelled)
{
    // Two output columns, so that messages and error vectors carry two values each: a line from 0
    // to 1.9, and a cycle of 0, 1, 2.
    KsMatrix X(20, 1), Y(20, 2);
    for (int i = 0; i < 20; ++i) {
        X(i, 0) = float(i);
        Y(i, 0) = float(i) * 0.1f;
        Y(i, 1) = float(i % 3);
    }
    KsNeuralNet net;
    net.setLayers({1, 3, 2});
    Options options;
    options.epochs = 4;
    KsVector re, cve, epoch;
    RecordingStatus plain;
    net.train(X, Y, options, re, cve, epoch, &plain);
    EXPECT_EQ(plain.progress, QList<int>({1, 2, 3, 4}));
    EXPECT_EQ(plain.beginMax, 4);
    EXPECT_EQ(plain.ends, 1);
    ASSERT_EQ(plain.messages.size(), 4);
    // The closing anchor matters: it rules out a CVE part after the two RE values. Index 2 is the
    // third epoch, as epochs are counted from 1.
    const QRegularExpression noCve(QStringLiteral("^Epoch 3: RE: \\d+\\.\\d{3}, \\d+\\.\\d{3}$"));
    EXPECT_TRUE(noCve.match(plain.messages[2]).hasMatch()) << plain.messages[2].toStdString();
    // With no validation rows, cve stays at 1000000 and epoch at 0 for each output, which marks
    // that nothing was measured.
    EXPECT_EQ(cve, KsVector(2, 1000000.0f));
    EXPECT_EQ(epoch, KsVector(2, 0.0f));

    options.validationFraction = 0.5f;
    RecordingStatus split;
    net.train(X, Y, options, re, cve, epoch, &split);
    const QRegularExpression withCve(
        QStringLiteral("^Epoch 1: RE: \\d+\\.\\d{3}, \\d+\\.\\d{3}; CVE: \\d+\\.\\d{3}, \\d+\\.\\d{3}$"));
    // A fatal check, since the next line indexes the first message.
    ASSERT_FALSE(split.messages.isEmpty());
    EXPECT_TRUE(withCve.match(split.messages[0]).hasMatch()) << split.messages[0].toStdString();
    for (int k = 0; k < 2; ++k) {
        // With half the rows held back, each output gets a measured error in place of the 1000000,
        // and an epoch number among the four that ran.
        EXPECT_LT(cve[k], 1000000.0f);
        EXPECT_GE(epoch[k], 1.0f);
        EXPECT_LE(epoch[k], 4.0f);
    }

    RecordingStatus cancelled;
    // The callback receives the status object itself, so it can cancel in the middle of a progress
    // report without capturing anything.
    cancelled.onProgress = [](int value, RecordingStatus& s) {
        if (value == 2)
            s.setCancelled(true);
    };
    net.train(X, Y, options, re, cve, epoch, &cancelled);
    // Progress 2 is still recorded because the cancel happens inside that report, but the message
    // for epoch 2 no longer follows. The status must be ended once on this path too.
    EXPECT_EQ(cancelled.progress, QList<int>({1, 2}));
    EXPECT_EQ(cancelled.messages.size(), 1);
    EXPECT_EQ(cancelled.ends, 1);
}

TEST(KsNeuralNet, SavedNetworkReloadsToIdenticalOutputs)
{
    KsNeuralNet net;
    // The result is not checked: a round trip needs trained weights, not a solved XOR.
    trainXor(net);
    QTemporaryDir dir;
    const QString path = dir.filePath("xor.net");
    net.save(path);
    net.save(path);  // replacing the file leaves one network file behind
    // QDir::Hidden makes a leftover temporary file count even if its name starts with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    KsNeuralNet loaded;
    // Starts with another shape, so load has to replace both the number of layers and their sizes.
    loaded.setLayers({4, 4});
    loaded.load(path);
    ASSERT_EQ(loaded.layerCount(), 3);
    EXPECT_EQ(loaded.outputScale(), net.outputScale());
    EXPECT_EQ(loaded.outputOffset(), net.outputOffset());
    // Includes points away from the training corners. The comparison is exact, so weights must be
    // stored without rounding.
    for (float a : {0.0f, 1.0f, 0.3f, -2.0f}) {
        for (float b : {0.0f, 1.0f, 0.7f})
            EXPECT_EQ(output(loaded, a, b), output(net, a, b)) << a << ", " << b;
    }
    EXPECT_EQ(stored(loaded), stored(net));
}

// Every cut of a stored network that loses any of it (only the closing
// end marker may go: the object then ends at an item boundary), and stored
// sizes that are absurd or do not fit each other, give a KsEx and leave
// the network as it was.
TEST(KsNeuralNet, BadFilesThrow)
{
    KsNeuralNet small;
    small.setLayers({2, 2, 1});
    const QByteArray good = stored(small);
    KsNeuralNet net;
    // Shaped differently from the stored {2, 2, 1} network, so a partly applied read would show in
    // the layer counts checked below.
    net.setLayers({3, 1});
    const int endMarker = 4;
    // Runs from the empty file up to one byte short of the point where just the 4-byte end marker
    // is missing.
    for (int n = 0; n < good.size() - endMarker; ++n)
        EXPECT_NE(readError(good.left(n), net), "") << "cut at " << n;
    EXPECT_EQ(net.layerCount(), 2);
    EXPECT_EQ(net.layer(0)->unitCount(), 3);

    const KsVector scale(1, 1.0f);
    // Items 3 and 4 hold output scale and offset. Their values are valid for one output, so a case
    // that ends with this tail must be refused for its layers or sizes.
    auto tail = [&](KsTaggedWriter& w, KsMemoryStream& m) {
        putNested(w, 3, m, [&](KsByteStream& s) { scale.write(s); });
        putNested(w, 4, m, [&](KsByteStream& s) { scale.write(s); });
    };
    KsNeuralNet wide;
    wide.setLayers({2, 4, 1});
    const struct
    {
        const char* what;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"huge layer",
         netFile([&](KsTaggedWriter& w, KsMemoryStream& m) {
             // 1 << 30 units fail the check on a single layer. In the next case 100000 units pass
             // it, but 100000 x 100000 is 10,000,000,000 weights, more than a 32-bit int holds,
             // and the limit on the product applies.
             w.putInt32Array(1, QList<int>{2, 1 << 30, 1});
             tail(w, m);
         }),
         "Invalid unit count"},
        {"too many weights",
         netFile([&](KsTaggedWriter& w, KsMemoryStream&) { w.putInt32Array(1, QList<int>{100000, 100000, 1}); }),
         "exceed the limit"},
        {"zero units",
         netFile([&](KsTaggedWriter& w, KsMemoryStream&) { w.putInt32Array(1, QList<int>{2, 0, 1}); }),
         "Invalid unit count"},
        {"layer before sizes",
         netFile([&](KsTaggedWriter& w, KsMemoryStream& m) {
             // Layer items are read into layers created from the size list, so item 1 has to come
             // first.
             putNested(w, 2, m, [&](KsByteStream& s) { small.layer(0)->write(s); });
             w.putInt32Array(1, QList<int>{2, 2, 1});
         }),
         "without its layer"},
        {"more layers than sizes",
         netFile([&](KsTaggedWriter& w, KsMemoryStream& m) {
             // One size creates one layer, which leaves the second layer item without a target.
             w.putInt32Array(1, QList<int>{2});
             putNested(w, 2, m, [&](KsByteStream& s) { small.layer(0)->write(s); });
             putNested(w, 2, m, [&](KsByteStream& s) { small.layer(1)->write(s); });
         }),
         "without its layer"},
        {"layer of another shape",
         netFile([&](KsTaggedWriter& w, KsMemoryStream& m) {
             // The first layer of the wide network still fits, as both networks have 2 inputs. The
             // second is 4 x 2 where 2 x 2 is expected.
             w.putInt32Array(1, QList<int>{2, 2, 1});
             putNested(w, 2, m, [&](KsByteStream& s) { wide.layer(0)->write(s); });
             putNested(w, 2, m, [&](KsByteStream& s) { wide.layer(1)->write(s); });
             putNested(w, 2, m, [&](KsByteStream& s) { small.layer(2)->write(s); });
             tail(w, m);
         }),
         "do not fit a layer"},
        {"missing output scale",
         netFile([&](KsTaggedWriter& w, KsMemoryStream& m) {
             // All layers are present but items 3 and 4 are not, so this shows up when the end of
             // the object is reached.
             w.putInt32Array(1, QList<int>{2, 2, 1});
             for (int i = 0; i < 3; ++i)
                 putNested(w, 2, m, [&](KsByteStream& s) { small.layer(i)->write(s); });
         }),
         "Incomplete network"},
        {"wrong output width",
         netFile([&](KsTaggedWriter& w, KsMemoryStream& m) {
             w.putInt32Array(1, QList<int>{2, 2, 1});
             for (int i = 0; i < 3; ++i)
                 putNested(w, 2, m, [&](KsByteStream& s) { small.layer(i)->write(s); });
             // Two entries each, for a network with a single output unit.
             putNested(w, 3, m, [&](KsByteStream& s) { KsVector(2, 1.0f).write(s); });
             putNested(w, 4, m, [&](KsByteStream& s) { KsVector(2, 0.0f).write(s); });
         }),
         "Output scale and offset"},
        {"another object", nested([&](KsByteStream& s) { scale.write(s); }), ""},
    };
    for (const auto& c : cases) {
        // All cases read into the same network, so the layer count checked after the loop covers
        // every failed read.
        const std::string error = readError(c.bytes, net);
        EXPECT_NE(error, "") << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
    EXPECT_EQ(net.layerCount(), 2);

    // Through a file, the message names it.
    QTemporaryDir dir;
    const QString path = dir.filePath("cut.net");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(good.left(good.size() / 2));
    // Flushes the buffered bytes to disk before load opens the same path.
    file.close();
    try {
        net.load(path);
        ADD_FAILURE() << "a cut file loaded";
    } catch (const KsEx& e) {
        EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
    }
}

TEST(KsNeuralNet, WrongSizedDataThrows)
{
    KsNeuralNet net;
    KsVector y;
    // No layers have been set yet, so there is nothing to evaluate.
    EXPECT_THROW(net.evaluate(KsVector(1, 2), y), KsEx);
    net.setLayers({2, 3, 1});
    EXPECT_THROW(net.evaluate(KsVector(1, 2, 3), y), KsEx);
    KsVector re, cve, epoch;
    // First three input columns for two input units, then four samples with only three target
    // rows.
    EXPECT_THROW(net.train(KsMatrix(4, 3), KsMatrix(4, 1), Options(), re, cve, epoch), KsEx);
    EXPECT_THROW(net.train(KsMatrix(4, 2), KsMatrix(3, 1), Options(), re, cve, epoch), KsEx);
}
