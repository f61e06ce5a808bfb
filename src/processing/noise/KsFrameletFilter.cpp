/*
 * Sends a mirror-padded random walk through the cubic bank and back and logs both rows for a
 * reader to compare; the code itself checks nothing. Taps and accumulators are shifted alike by 0
 * to 4 samples, so window i covers walk samples i - 2 to i + 2 and its estimates land where its
 * taps came from.
 */
#include "processing/noise/KsFrameletFilter.h"

#include "core/KsMessageLog.h"
#include "core/KsRandom.h"
#include "pixel/KsRowKernels.h"
#include "processing/noise/KsFrameletBanks.h"

#include <QString>

void ksFrameletSelfTest()
{
    constexpr int n = 10, pad = 2, taps = 5;
    KsRandom random;
    float walk[n];
    float v = 100.0f;
    for (int i = 0; i < n; ++i) {
        v += random.gaussian(0.0f, 1.0f);
        walk[i] = v;
    }
    float buffer[n + 2 * pad + 1] = {};
    for (int i = 0; i < n; ++i)
        buffer[pad + i] = walk[i];
    ksPadRowMirror(buffer + pad, pad, n);

    KsCubicFrameletFilter bank;
    const float* tapRows[taps];
    for (int k = 0; k < taps; ++k)
        tapRows[k] = buffer + k;
    float bands[taps * n];
    bank.analyze(tapRows, bands, n, n);

    float values[n + 2 * pad + 1] = {};
    float weights[n + 2 * pad + 1] = {};
    float* valueRows[taps];
    float* weightRows[taps];
    for (int k = 0; k < taps; ++k) {
        valueRows[k] = values + k;
        weightRows[k] = weights + k;
    }
    bank.synthesize(bands, n, valueRows, weightRows, n);

    QString in, out;
    for (int i = 0; i < n; ++i) {
        in += QString::number(double(walk[i]), 'g', 6) + " ";
        // The end samples gather weight too: walk[0] is reached by windows 0 to 2, a middle sample
        // by five.
        const float r = values[pad + i] * ksFastReciprocal(weights[pad + i]);
        out += QString::number(double(r), 'g', 6) + " ";
    }
    KsMessageLog::info(QString("%1 -><br>%2").arg(in, out));
}
