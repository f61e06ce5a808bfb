// Demosaicing quality on real photos: the camera TIFF and four camera
// JPEGs of the samples, reduced 2x by box averaging (which hides the
// compression blocks) and taken to linear light, are mosaiced in all four
// CFA phases and demosaiced by the second Bayer engine in stage-sized
// tiles (256 x 256, each read with its source margin), and by the first
// engine in its qualities 1 and 2 the same way. The counters give CPSNR in
// 8-bit sRGB against the photo, 10 pixels of border left out, per mode,
// beside bilinear interpolation and, when dcraw_emu is
// installed, LibRaw's AHD (dcraw_emu -q 3 -c 0) on a DNG of the same mosaic.
// A table of every image, phase and method goes to stderr.

#include "core/KsProcessorInfo.h"
#include "DemosaicBenchUtil.h"
#include "core/KsReadWriteLock.h"
#include "pixel/KsColorMatrices.h"
#include "pixel/KsXTransPattern.h"
#include "processing/raw/KsXTransEngine.h"
#include "processing/raw/LateralCATestUtil.h"
#include "formats/parsers/RafFixture.h"


#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

using namespace demosaicbench;

namespace
{

const char* const kImages[] = {"Olympus_D450Z_P3110005.tif", "Canon_5DMkIII__K6A7945.jpg",
                               "Canon_PowerShotG2_IMG_0307.jpg", "Nikon_E995_DSCN1325.jpg",
                               "Olympus_C3000Z_PA250003.jpg"};

QString samplePath(const char* name) { return QStringLiteral(SORVANE_SAMPLES_DIR "/jpeg/") + name; }

int toSrgb8(float lin)
{
    const float c = std::min(std::max(lin / 256.0f, 0.0f), 1.0f);
    const float e = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return int(std::lround(e * 255.0f));
}

// Over planes first..last (all three by default).
double cpsnr(const Plane& linear, const Plane& truth8, int first = 0, int last = 2)
{
    double se = 0;
    long n = 0;
    const int b = 10;
    for (int p = first; p <= last; ++p)
        for (int y = b; y < truth8->height - b; ++y)
            for (int x = b; x < truth8->width - b; ++x) {
                const double d = toSrgb8(linear->row(p, y)[x]) - std::lround(truth8->row(p, y)[x]);
                se += d * d;
                ++n;
            }
    return 10.0 * std::log10(255.0 * 255.0 * double(n) / std::max(se, 1e-9));
}

// Each missing colour the mean of the known samples of that colour in the
// 3 x 3 neighbourhood.
Plane bilinear(const Plane& raw, const KsRawInfo& info)
{
    const int w = 2 * raw->width, h = 2 * raw->height;
    const int channel[4] = {0, 1, 1, 2};
    int colourAt[2][2];
    for (int p = 0; p < 4; ++p)
        colourAt[info.rowParity[p]][info.columns[4 * p]] = p;
    auto sample = [&](int y, int x) {
        y = std::min(std::max(y, 0), h - 1);
        x = std::min(std::max(x, 0), w - 1);
        return raw->row(colourAt[y & 1][x & 1], y / 2)[x / 2];
    };
    auto channelAt = [&](int y, int x) {
        return channel[colourAt[std::min(std::max(y, 0), h - 1) & 1][std::min(std::max(x, 0), w - 1) & 1]];
    };
    Plane out = KsPlanarData::create(3, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                float sum = 0;
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (channelAt(y + dy, x + dx) != c)
                            continue;
                        if (channelAt(y, x) == c && (dx || dy))
                            continue;
                        sum += sample(y + dy, x + dx);
                        ++n;
                    }
                out->row(c, y)[x] = sum / float(std::max(n, 1));
            }
    return out;
}

void BM_DemosaicQuality(benchmark::State& state, const char* name)
{
    const Plane photo = loadPhoto(samplePath(name));
    if (!photo) {
        state.SkipWithError("sample missing");
        return;
    }
    const Plane truth = reduce(photo);
    const Plane linear = linearOf(truth);
    const bool ahd = haveDcrawEmu();
    QTemporaryDir dir;
    const int threads = int(std::max(1u, ksProcessorInfo().logicalProcessors));
    double sum[7] = {0, 0, 0, 0, 0, 0, 0}, lo1 = 1e9, hi1 = -1e9, margin = 1e9, mode3Drop = -1e9;
    double firstMargin = 1e9;
    for (auto _ : state) {
        for (int phase = 0; phase < 4; ++phase) {
            const KsRawInfo info = bayerPhase(phase);
            const Plane raw = mosaicOf(linear, info);
            double q[7];
            for (int mode = 1; mode <= 3; ++mode)
                q[mode - 1] = cpsnr(demosaicTiled(raw, info, mode, 256, threads), truth);
            q[3] = cpsnr(bilinear(raw, info), truth);
            for (int mode = 1; mode <= 2; ++mode)
                q[4 + mode] = cpsnr(demosaicTiledFirst(raw, info, mode, 256, threads), truth);
            q[4] = 0;
            if (ahd) {
                const QString dng = dir.filePath(QStringLiteral("phase%1.dng").arg(phase));
                Plane fromAhd;
                if (writeDng(dng, raw, info) && runDcrawAhd(dng))
                    fromAhd = readDcrawTiff(dng + ".tiff");
                if (fromAhd && fromAhd->width == truth->width && fromAhd->height == truth->height)
                    q[4] = cpsnr(fromAhd, truth);
            }
            std::fprintf(stderr,
                         "%-34s phase %d  mode1 %6.2f  mode2 %6.2f  mode3 %6.2f  bilinear %6.2f  AHD %6.2f  "
                         "first1 %6.2f  first2 %6.2f\n",
                         name, phase, q[0], q[1], q[2], q[3], q[4], q[5], q[6]);
            for (int i = 0; i < 7; ++i)
                sum[i] += q[i];
            lo1 = std::min(lo1, q[0]);
            hi1 = std::max(hi1, q[0]);
            margin = std::min(margin, q[0] - q[3]);
            mode3Drop = std::max(mode3Drop, q[0] - q[2]);
            firstMargin = std::min(firstMargin, std::min(q[5], q[6]) - q[3]);
        }
    }
    state.counters["mode1"] = sum[0] / 4;
    state.counters["mode2"] = sum[1] / 4;
    state.counters["mode3"] = sum[2] / 4;
    state.counters["bilinear"] = sum[3] / 4;
    state.counters["AHD"] = sum[4] / 4;
    state.counters["phaseSpread1"] = hi1 - lo1;
    state.counters["minOverBilinear"] = margin;
    state.counters["mode3Below1"] = mode3Drop;
    state.counters["first1"] = sum[5] / 4;
    state.counters["first2"] = sum[6] / 4;
    state.counters["firstOverBilinear"] = firstMargin;
}

const bool registered = [] {
    for (const char* name : kImages)
        benchmark::RegisterBenchmark((std::string("BM_DemosaicQuality/") + name).c_str(), BM_DemosaicQuality, name)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    return true;
}();

} // namespace

// X-Trans: the same photos mosaiced with the 6 x 6 pattern at all 36
// phases and demosaiced by the X-Trans engine (unit gains, and the camera
// matrix of linear sRGB to the working space, as the Bayer engines are
// told the mosaic is linear sRGB), beside the mean of the same-colour
// samples of each 5 x 5 window and, when dcraw_emu is installed, LibRaw's
// X-Trans interpolation of qualities 0 and 3 on RAFs of the same mosaics
// (dcrawQ0 and dcrawQ3: means over the 36 phases; the spreads: best minus
// worst phase, as phaseSpread for the engine).

namespace
{

Plane xtransMosaic(const Plane& image, int columnPhase, int rowPhase)
{
    Plane raw = KsPlanarData::create(1, image->width, image->height);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            raw->row(0, y)[x] = image->row(KsXTransPattern::colorOf(x, y, columnPhase, rowPhase), y)[x];
    return raw;
}

// The image extended to w x h by mirroring it at its right and bottom edges.
Plane mirroredTo(const Plane& image, int w, int h)
{
    auto mirror = [](int i, int n) {
        i %= 2 * n;
        return i < n ? i : 2 * n - 1 - i;
    };
    Plane out = KsPlanarData::create(3, w, h);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out->row(p, y)[x] = image->row(p, mirror(y, image->height))[mirror(x, image->width)];
    return out;
}

Plane xtransBoxMean(const Plane& raw, int columnPhase, int rowPhase)
{
    const int w = raw->width, h = raw->height;
    Plane out = KsPlanarData::create(3, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float sum[3] = {0, 0, 0};
            int n[3] = {0, 0, 0};
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int yy = y + dy, xx = x + dx;
                    if (yy < 0 || yy >= h || xx < 0 || xx >= w)
                        continue;
                    const int c = KsXTransPattern::colorOf(xx, yy, columnPhase, rowPhase);
                    sum[c] += raw->row(0, yy)[xx];
                    ++n[c];
                }
            const int own = KsXTransPattern::colorOf(x, y, columnPhase, rowPhase);
            for (int c = 0; c < 3; ++c)
                out->row(c, y)[x] = c == own ? raw->row(0, y)[x] : sum[c] / float(std::max(n[c], 1));
        }
    return out;
}

// The mosaic's camera matrix: linear sRGB (D50-adapted, as the Bayer
// engines are told) to the working space, both on 0..256.
KsMatrix srgbToWorking() { return ksXYZToWorking() * srgbToXYZ(); }

Plane xtransDemosaic(const Plane& raw, int columnPhase, int rowPhase)
{
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    catest::PlanesRaster source(lock.get(), raw);
    Plane out = KsPlanarData::create(3, raw->width, raw->height);
    catest::PlanesRaster destination(lock.get(), out);
    KsXTransEngine engine;
    engine.setCameraMatrix(srgbToWorking(), 1.0f, 1.0f, 1.0f);
    engine.setCfaPhase(columnPhase, rowPhase);
    engine.run(source, destination, nullptr);
    return out;
}

// LibRaw's X-Trans interpolation (dcraw_emu -q quality, raw colours, unit
// gains, no white-point change) on an X-Trans RAF of the image's mosaic
// written with the tests' RAF fixture; empty when it did not run or its
// output has another size. LibRaw's X-Trans passes of qualities 2 and 3
// work in tiles of 512 and refuse an image narrower or lower than that as
// corrupt, so a smaller image is mirrored out to 512 before mosaicing and
// the result cut back to the image.
Plane dcrawXTrans(const Plane& linear, int columnPhase, int rowPhase, int quality, const QTemporaryDir& dir)
{
    const int w = linear->width, h = linear->height;
    const Plane raw = xtransMosaic(mirroredTo(linear, std::max(w, 512), std::max(h, 512)), columnPhase, rowPhase);
    RafFixture fixture;
    fixture.model = QStringLiteral("X-E3");
    fixture.width = raw->width;
    fixture.height = raw->height;
    fixture.xtrans = true;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            fixture.layout[r][c] = KsXTransPattern::colorOf(c, r, columnPhase, rowPhase);
    fixture.value = [raw](int r, int c) {
        return uint16_t(std::lround(std::min(std::max(raw->row(0, r)[c], 0.0f), 256.0f) * (16383.0f / 256.0f)));
    };
    const QString path = dir.filePath(QStringLiteral("xtrans%1.raf").arg(quality));
    if (!fixture.write(path))
        return Plane();
    const QByteArray cmd = "dcraw_emu -q " + QByteArray::number(quality) + " -4 -T -o 0 -r 1 1 1 1 -c 0 '" +
                           path.toLocal8Bit() + "' >/dev/null 2>&1";
    if (std::system(cmd.constData()) != 0)
        return Plane();
    const Plane whole = readDcrawTiff(path + ".tiff");
    if (!whole || whole->width != raw->width || whole->height != raw->height)
        return Plane();
    Plane out = KsPlanarData::create(3, w, h);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < h; ++y)
            std::copy(whole->row(p, y), whole->row(p, y) + w, out->row(p, y));
    return out;
}

void BM_XTransQuality(benchmark::State& state, const char* name)
{
    const Plane photo = loadPhoto(samplePath(name));
    if (!photo) {
        state.SkipWithError("sample missing");
        return;
    }
    const Plane truth = reduce(photo);
    const Plane linear = linearOf(truth);
    double sum = 0, sumMean = 0, lo = 1e9, hi = -1e9, margin = 1e9;
    for (auto _ : state) {
        for (int phase = 0; phase < 36; ++phase) {
            const int cp = phase % 6, rp = phase / 6;
            const Plane raw = xtransMosaic(linear, cp, rp);
            const Plane demosaiced = xtransDemosaic(raw, cp, rp);
            const double q = cpsnr(demosaiced, truth);
            const double m = cpsnr(xtransBoxMean(raw, cp, rp), truth);
            std::fprintf(stderr, "%-34s phase %d,%d  xtrans %6.2f (R %6.2f G %6.2f B %6.2f)  mean5x5 %6.2f\n", name,
                         cp, rp, q, cpsnr(demosaiced, truth, 0, 0), cpsnr(demosaiced, truth, 1, 1),
                         cpsnr(demosaiced, truth, 2, 2), m);
            sum += q;
            sumMean += m;
            lo = std::min(lo, q);
            hi = std::max(hi, q);
            margin = std::min(margin, q - m);
        }
        if (haveDcrawEmu()) {
            QTemporaryDir dir;
            for (const int quality : {0, 3}) {
                double qSum = 0, qLo = 1e9, qHi = -1e9;
                for (int phase = 0; phase < 36; ++phase) {
                    const int cp = phase % 6, rp = phase / 6;
                    const Plane libraw = dcrawXTrans(linear, cp, rp, quality, dir);
                    const double q = libraw ? cpsnr(libraw, truth) : 0.0;
                    std::fprintf(stderr, "%-34s phase %d,%d  dcraw_emu -q %d %6.2f\n", name, cp, rp, quality, q);
                    qSum += q;
                    qLo = std::min(qLo, q);
                    qHi = std::max(qHi, q);
                }
                state.counters[quality ? "dcrawQ3" : "dcrawQ0"] = qSum / 36;
                state.counters[quality ? "dcrawQ3Spread" : "dcrawQ0Spread"] = qHi - qLo;
            }
        }
    }
    state.counters["xtrans"] = sum / 36;
    state.counters["mean5x5"] = sumMean / 36;
    state.counters["phaseSpread"] = hi - lo;
    state.counters["minOverMean"] = margin;
}

const bool xtransRegistered = [] {
    for (const char* name : kImages)
        benchmark::RegisterBenchmark((std::string("BM_XTransQuality/") + name).c_str(), BM_XTransQuality, name)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    return true;
}();

} // namespace
