// Highlight recovery measured on a real photograph: the colour chart of
// samples/raw/Canon/EOS_Kiss_X4_colorchart.dng (an uncompressed 14-bit
// mosaic DNG) clipped artificially at a raw level that cuts the brightest
// 3 % of its half-size cells. Ground truth is the unclipped file. Our
// whole-image recovery runs on the clipped half-size cells; beside them, when
// dcraw_emu (libraw-bin) is installed, its highlight modes -H 0 (clip),
// 1 (unclip), 2 (blend) and 3, 5, 7 (rebuild) run on a copy of the DNG
// whose samples are clipped the same way, with -S at that level.
//
// Reported as counters of the timing case: PSNR in dB over the clipped
// cells (white-balanced camera RGB, normalised to the truth's peak,
// gamma 1/2.2; each peer output first fitted to the truth per channel on
// the unclipped cells). "clipped" is the clipped input left as it is.

#include "processing/raw/KsHighlightRecovery.h"

#include <benchmark/benchmark.h>
#include <libraw/libraw.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// An absolute path: where the file is absent, loadChart returns an error and the benchmark is
// skipped with that text.
const char* const kSample = "/work/shared/samples/raw/Canon/EOS_Kiss_X4_colorchart.dng";

// One cell stands for a 2 x 2 block of the mosaic. The clipped flag is per cell, not per channel:
// one clipped sample out of the four marks the whole cell.
struct Cells {
    int w = 0;
    int h = 0;
    std::vector<float> rgb; // w x h x 3, camera RGB, black removed
    std::vector<bool> clipped;
};

// Filled once by loadChart. When ok is false, error holds the reason and the other fields may be
// only partly filled. The file bytes stay here because peerFigures patches a copy of them.
struct Chart {
    bool ok = false;
    std::string error;
    // The raw size includes the margins; the visible size starts at top and left and is rounded
    // down to even.
    int rawW = 0, rawH = 0, top = 0, left = 0, visW = 0, visH = 0;
    // Channel of each position in the 2 x 2 pattern, counted from the visible corner; both greens
    // are stored as 1.
    int color[2][2] = {};
    // Raw units: clipRaw still contains the black level, so black must be subtracted before it is
    // compared with cell values.
    float black = 0, white = 0, clipRaw = 0;
    float gain[3] = {1, 1, 1};
    std::vector<uint8_t> file;
    uint32_t stripOffset = 0;
    std::vector<uint16_t> samples; // raw_h x raw_w
    Cells truth;
    Cells input;
};

// Sample i starts at bit 14 * i. For i = 1 that is bit 14: byte 1, offset 6, and a shift of 24 -
// 14 - 6 = 4. The offset in the byte is 0, 2, 4 or 6, so the 14 bits end within the three bytes
// loaded.
uint16_t readSample(const uint8_t* row, int i)
{
    // 14-bit samples packed big-endian.
    const size_t bit = static_cast<size_t>(i) * 14;
    const uint32_t v = (uint32_t(row[bit / 8]) << 16) | (uint32_t(row[bit / 8 + 1]) << 8) | row[bit / 8 + 2];
    return static_cast<uint16_t>((v >> (24 - 14 - bit % 8)) & 0x3fff);
}

// The inverse of readSample. It reads the three bytes first and replaces just the 14 bits under
// the mask, since the outer bits belong to the neighbouring samples. s must fit in 14 bits, or it
// would spill into the sample before it.
void writeSample(uint8_t* row, int i, uint16_t s)
{
    const size_t bit = static_cast<size_t>(i) * 14;
    const int shift = static_cast<int>(24 - 14 - bit % 8);
    uint32_t v = (uint32_t(row[bit / 8]) << 16) | (uint32_t(row[bit / 8 + 1]) << 8) | row[bit / 8 + 2];
    v = (v & ~(0x3fffu << shift)) | (uint32_t(s) << shift);
    row[bit / 8] = uint8_t(v >> 16);
    row[bit / 8 + 1] = uint8_t(v >> 8);
    row[bit / 8 + 2] = uint8_t(v);
}

// Averages the samples of each channel within a cell after cutting them at clip. loadChart calls
// it twice, with an unreachable level for the truth and with clipRaw for the input, so both share
// one geometry.
Cells cellsOf(const Chart& c, float clip)
{
    Cells out;
    out.w = c.visW / 2;
    out.h = c.visH / 2;
    out.rgb.assign(size_t(out.w) * out.h * 3, 0.0f);
    out.clipped.assign(size_t(out.w) * out.h, false);
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
            float sum[3] = {0, 0, 0}, n[3] = {0, 0, 0};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    // Row and column count from the visible corner. The margins are added for the
                    // sample index but not for the colour lookup, which matches how color was
                    // filled.
                    const int r = 2 * y + dy, col = 2 * x + dx;
                    const float raw = c.samples[size_t(r + c.top) * c.rawW + col + c.left];
                    const int ch = c.color[r & 1][col & 1];
                    // A sample exactly at the level counts as clipped, although the min below
                    // leaves its value unchanged.
                    if (raw >= clip)
                        out.clipped[size_t(y) * out.w + x] = true;
                    // Black comes off after the cut, because clip is a raw level that includes it.
                    sum[ch] += std::min(raw, clip) - c.black;
                    n[ch] += 1;
                }
            // The divisor is at least 1, so a channel without a sample in the cell gives 0 instead
            // of a division by zero. Averages below black become 0.
            for (int k = 0; k < 3; ++k)
                out.rgb[(size_t(y) * out.w + x) * 3 + k] = std::max(0.0f, sum[k] / std::max(n[k], 1.0f));
        }
    return out;
}

Chart loadChart()
{
    Chart c;
    std::ifstream in(kSample, std::ios::binary);
    if (!in) {
        c.error = "sample missing";
        return c;
    }
    // The whole file is kept in memory: LibRaw supplies just the geometry, colours and levels
    // here, and the samples are decoded from these bytes.
    c.file.assign(std::istreambuf_iterator<char>(in), {});
    LibRaw raw;
    if (raw.open_file(kSample) != LIBRAW_SUCCESS) {
        c.error = "LibRaw cannot open the sample";
        return c;
    }
    c.rawW = raw.imgdata.sizes.raw_width;
    c.rawH = raw.imgdata.sizes.raw_height;
    c.top = raw.imgdata.sizes.top_margin;
    c.left = raw.imgdata.sizes.left_margin;
    // Clearing the lowest bit makes the size even, so that each cell has all four samples.
    c.visW = raw.imgdata.sizes.width & ~1;
    c.visH = raw.imgdata.sizes.height & ~1;
    for (int r = 0; r < 2; ++r)
        for (int col = 0; col < 2; ++col) {
            // LibRaw numbers the second green 3; folding it into 1 lets cellsOf average both
            // greens.
            const int k = raw.COLOR(r, col);
            c.color[r][col] = k == 3 ? 1 : k;
        }
    c.black = static_cast<float>(raw.imgdata.color.black);
    c.white = static_cast<float>(raw.imgdata.color.maximum);
    const float* mul = raw.imgdata.color.cam_mul;
    // Gains are relative to green. Without a green multiplier they keep their initial 1.
    if (mul[1] > 0)
        for (int k = 0; k < 3; ++k)
            c.gain[k] = mul[k] / mul[1];
    TIFF* tif = TIFFOpen(kSample, "r");
    if (!tif) {
        c.error = "libtiff cannot open the sample";
        return c;
    }
    // The array belongs to libtiff, so its first entry is copied out before TIFFClose.
    uint64_t* offsets = nullptr;
    if (TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) && offsets)
        c.stripOffset = static_cast<uint32_t>(offsets[0]);
    TIFFClose(tif);
    // Rows are taken as packed without gaps, one after the other from the first strip: a row of
    // 4000 samples takes 7000 bytes. The check below rejects a missing offset and a file too short
    // for all rows.
    const size_t rowBytes = size_t(c.rawW) * 14 / 8;
    if (c.stripOffset == 0 || c.stripOffset + rowBytes * c.rawH > c.file.size()) {
        c.error = "unexpected strip layout";
        return c;
    }
    c.samples.resize(size_t(c.rawW) * c.rawH);
    for (int y = 0; y < c.rawH; ++y)
        for (int x = 0; x < c.rawW; ++x)
            c.samples[size_t(y) * c.rawW + x] = readSample(&c.file[c.stripOffset + rowBytes * y], x);
    // Far above the 14-bit maximum of 16383, so no sample is cut and no cell is flagged.
    c.truth = cellsOf(c, 1e9f);
    // The clip: the raw level below which 97 % of the cells' largest
    // samples lie.
    std::vector<float> peaks;
    for (int y = 0; y < c.visH; y += 2)
        for (int x = 0; x < c.visW; x += 2) {
            float m = 0;
            // d walks the four samples of the cell: d / 2 is the row and d % 2 the column.
            for (int d = 0; d < 4; ++d)
                m = std::max<float>(m, c.samples[size_t(y + c.top + d / 2) * c.rawW + x + c.left + d % 2]);
            peaks.push_back(m);
        }
    // nth_element puts the wanted value in its sorted place without sorting the rest. With 1000
    // cells index 970 is read; the 30 cells from there on reach the level and count as clipped.
    std::nth_element(peaks.begin(), peaks.begin() + peaks.size() * 97 / 100, peaks.end());
    c.clipRaw = peaks[peaks.size() * 97 / 100];
    c.input = cellsOf(c, c.clipRaw);
    c.ok = true;
    return c;
}

const Chart& chart()
{
    // The benchmark library may enter a case several times; the static keeps the load, or its
    // error, to one run.
    static const Chart c = loadChart();
    return c;
}

// Working scale: the truth's white level at 256.
float scaleOf(const Chart& c) { return 256.0f / (c.white - c.black); }

// Builds a new image on each call, because recover works on the image it is given and the next
// iteration needs clipped data again.
KsRefPtr<KsChunkyData> ourInput(const Chart& c)
{
    const float k = scaleOf(c);
    KsRefPtr<KsChunkyData> image = KsChunkyData::create(c.input.w, c.input.h);
    for (int y = 0; y < c.input.h; ++y)
        for (int x = 0; x < c.input.w; ++x) {
            const float* v = &c.input.rgb[(size_t(y) * c.input.w + x) * 3];
            *image->pixelAt(y, x) = KsPixel(v[0] * k, v[1] * k, v[2] * k, 256.0f);
        }
    return image;
}

void setUp(const Chart& c, KsHighlightRecovery& s)
{
    // The level must be on the scale of ourInput: black removed, then scaled. With black 2000,
    // white 14000 and a clip at 8000 it is 6000 * 256 / 12000 = 128.
    const float level = (c.clipRaw - c.black) * scaleOf(c);
    s.setWhiteLevels(level, level, level);
    s.setGains(KsPixel(c.gain[0], c.gain[1], c.gain[2], 256.0f));
}

// PSNR over the clipped cells of a result given as w x h x 3 camera RGB on
// the truth's scale.
double psnr(const Chart& c, const std::vector<float>& result)
{
    const Cells& t = c.truth;
    double peak = 0;
    // The peak is taken over all cells of the truth, so it doesn't depend on the result being
    // judged and the figures stay comparable.
    for (size_t i = 0; i < t.rgb.size(); ++i)
        peak = std::max<double>(peak, t.rgb[i] * c.gain[i % 3]);
    double se = 0;
    size_t n = 0;
    for (size_t p = 0; p < c.input.clipped.size(); ++p) {
        if (!c.input.clipped[p])
            continue;
        for (int k = 0; k < 3; ++k) {
            // Negative values are raised to 0 first, since pow with a fractional exponent gives
            // NaN for them.
            const double a = std::pow(std::max(0.0, t.rgb[p * 3 + k] * c.gain[k] / peak), 1 / 2.2);
            const double b = std::pow(std::max(0.0, result[p * 3 + k] * c.gain[k] / peak), 1 / 2.2);
            se += (a - b) * (a - b);
            ++n;
        }
    }
    // Values are normalised to a peak of 1, so a mean squared error of 0.001 gives 30 dB. Without
    // clipped cells the result is 0.
    return n ? 10.0 * std::log10(1.0 / (se / double(n))) : 0.0;
}

// Each channel scaled to the truth on the unclipped cells.
void fitToTruth(const Chart& c, std::vector<float>& v)
{
    // The least-squares factor sum(t * v) / sum(v * v). Truth 2, 4 against output 1, 2 gives 10 /
    // 5 = 2. Clipped cells don't influence the factor but are scaled by it; an all-zero channel
    // keeps 1.
    for (int k = 0; k < 3; ++k) {
        double tp = 0, pp = 0;
        for (size_t p = 0; p < c.input.clipped.size(); ++p)
            if (!c.input.clipped[p]) {
                tp += double(c.truth.rgb[p * 3 + k]) * v[p * 3 + k];
                pp += double(v[p * 3 + k]) * v[p * 3 + k];
            }
        const double f = pp > 0 ? tp / pp : 1.0;
        for (size_t p = 0; p < c.input.clipped.size(); ++p)
            v[p * 3 + k] = float(v[p * 3 + k] * f);
    }
}

// Accepts binary 16-bit PPM alone and keeps the top left w x h pixels, so an output slightly
// larger than the truth still lines up. A smaller one is refused.
bool readPpm16(const std::string& path, int w, int h, std::vector<float>& out)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int pw = 0, ph = 0, maxval = 0;
    if (!(in >> magic >> pw >> ph >> maxval) || magic != "P6" || maxval != 65535)
        return false;
    // Skips the single whitespace byte that ends the header; without this every sample would be
    // read one byte off.
    in.get();
    if (pw < w || ph < h)
        return false;
    std::vector<uint8_t> data(size_t(pw) * ph * 6);
    if (!in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size())))
        return false;
    out.assign(size_t(w) * h * 3, 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) {
                // Six bytes per pixel, two per channel, high byte first.
                const size_t i = (size_t(y) * pw + x) * 6 + k * 2;
                out[(size_t(y) * w + x) * 3 + k] = float((data[i] << 8) | data[i + 1]);
            }
    return true;
}

// dcraw_emu's results per highlight mode; empty when it is not installed.
std::map<int, double> peerFigures(const Chart& c)
{
    std::map<int, double> out;
    if (std::system("command -v dcraw_emu > /dev/null 2>&1") != 0)
        return out;
    char dir[] = "/tmp/ks_highlight_bench_XXXXXX";
    if (!mkdtemp(dir))
        return out;
    const std::string dng = std::string(dir) + "/clipped.dng";
    std::vector<uint8_t> file = c.file;
    const size_t rowBytes = size_t(c.rawW) * 14 / 8;
    for (int y = 0; y < c.rawH; ++y)
        for (int x = 0; x < c.rawW; ++x) {
            const uint16_t v = c.samples[size_t(y) * c.rawW + x];
            writeSample(&file[c.stripOffset + rowBytes * y], x,
                        static_cast<uint16_t>(std::min<float>(v, c.clipRaw)));
        }
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before dcraw_emu opens it.
    std::ofstream(dng, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    for (int mode : {0, 1, 2, 3, 5, 7}) {
        char cmd[512];
        // Half size matches the cells, and linear 16-bit output in camera colour is what readPpm16
        // and psnr expect. The white balance applied here is undone by the per-channel fit in
        // fitToTruth, before psnr applies the gains itself.
        std::snprintf(cmd, sizeof cmd,
                      "dcraw_emu -h -4 -o 0 -W -g 1 1 -r %f 1 %f 1 -S %d -H %d -Z %s/out.ppm %s > /dev/null 2>&1",
                      c.gain[0], c.gain[2], int(c.clipRaw), mode, dir, dng.c_str());
        std::vector<float> v;
        // A mode that fails is left out of the map and gets no counter.
        if (std::system(cmd) == 0 && readPpm16(std::string(dir) + "/out.ppm", c.truth.w, c.truth.h, v)) {
            fitToTruth(c, v);
            out[mode] = psnr(c, v);
        }
        // Removed after each mode so that a later failure can't pick up an old result, and because
        // rmdir needs an empty directory.
        std::remove((std::string(dir) + "/out.ppm").c_str());
    }
    std::remove(dng.c_str());
    rmdir(dir);
    return out;
}

void BM_HighlightRecoveryChart(benchmark::State& state)
{
    const Chart& c = chart();
    if (!c.ok) {
        state.SkipWithError(c.error.c_str());
        return;
    }
    KsRefPtr<KsChunkyData> image;
    for (auto _ : state) {
        // Building the input and the settings is kept out of the measured time.
        state.PauseTiming();
        image = ourInput(c);
        KsHighlightRecovery s;
        setUp(c, s);
        state.ResumeTiming();
        s.recover(image, nullptr);
        benchmark::DoNotOptimize(image->data);
    }
    // Brings the last iteration's image back to the truth's scale, black removed but otherwise in
    // raw units, as psnr requires.
    const float k = 1.0f / scaleOf(c);
    std::vector<float> ours(size_t(c.input.w) * c.input.h * 3);
    for (int y = 0; y < c.input.h; ++y)
        for (int x = 0; x < c.input.w; ++x) {
            const KsPixel p = *image->pixelAt(y, x);
            float* o = &ours[(size_t(y) * c.input.w + x) * 3];
            o[0] = p.r * k;
            o[1] = p.g * k;
            o[2] = p.b * k;
        }
    state.counters["psnr_ours_dB"] = psnr(c, ours);
    state.counters["psnr_clipped_dB"] = psnr(c, c.input.rgb);
    // Static, so the external runs happen once even if the case is entered again.
    static const std::map<int, double> peers = peerFigures(c);
    for (const auto& [mode, value] : peers)
        state.counters["psnr_dcraw_H" + std::to_string(mode) + "_dB"] = value;
    size_t clipped = 0;
    for (bool b : c.input.clipped)
        clipped += b;
    state.counters["clipped_cells"] = double(clipped);
    state.counters["cells"] = double(c.input.clipped.size());
}
BENCHMARK(BM_HighlightRecoveryChart)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
