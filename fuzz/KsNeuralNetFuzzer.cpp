// Fuzz entry for the stored weights of the trained presets' networks:
// every file must load or throw KsEx, and a loaded network must evaluate
// an input of its size.
#include "FuzzFiles.h"

#include "core/KsEx.h"
#include "numerics/KsNeuralNet.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (16u << 20))
        return 0;
    const QString path = ksFuzzWriteFile(QStringLiteral("weights.net"), data, size);
    if (path.isEmpty())
        return 0;
    KsNeuralNet net;
    try {
        net.load(path);
        if (net.layerCount() > 0) {
            KsVector x(net.layer(0)->inputCount());
            KsVector y;
            net.evaluate(x, y);
        }
    } catch (const KsEx&) {
    }
    return 0;
}
