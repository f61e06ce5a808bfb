/*
 * Turns full RGB images into four-plane Bayer mosaics and demosaics them again, so that results
 * can be set against the original image. A photo is loaded as 8-bit levels, optionally halved in
 * size, made linear on a scale of 0 to 256 and then sampled into a mosaic. The mosaic goes either
 * through one of two engines, tile by tile on several threads, or into a DNG file for the
 * dcraw_emu program, whose TIFF is read back to the same scale. A plane of the mosaic has half the
 * image's width and height, so coordinates change by a factor of 2 between the two.
 */
#include "DemosaicBenchUtil.h"

#include "processing/raw/KsRGGBEngine.h"

#include "formats/imageio/DngFixture.h"
#include "io/KsMemoryMappedStream.h"
#include "pixel/KsJpegCodec.h"

#include <QByteArray>
#include <QFile>
#include <QImage>

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

namespace demosaicbench
{

// Phases 0 to 3 give the position of red in the 2 x 2 cell; phase 2 puts it at row 1, column 0.
KsRawInfo bayerPhase(int phase)
{
    const int redRow = phase / 2, redColumn = phase % 2;
    return ksBayerRawInfo(redRow, redColumn);
}

// Each plane takes one site of the 2 x 2 cell. For a plane at row parity 1 and column 0, sample
// (3, 5) comes from image row 7, column 10. An odd last row or column of the image is dropped.
Plane mosaicOf(const Plane& image, const KsRawInfo& info)
{
    Plane raw = KsPlanarData::create(4, image->width / 2, image->height / 2);
    const int channel[4] = {0, 1, 1, 2};
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < raw->height; ++i)
            for (int k = 0; k < raw->width; ++k)
                raw->row(p, i)[k] = image->row(channel[p], 2 * i + info.rowParity[p])[2 * k + info.columns[4 * p]];
    return raw;
}

KsMatrix srgbToXYZ()
{
    const float m[9] = {0.4360747f, 0.3850649f, 0.1430804f, 0.2225045f, 0.7168786f,
                        0.0606169f, 0.0139322f, 0.0971045f, 0.7141733f};
    // Linear values run to 256 here, so the division makes white (256, 256, 256) come out at Y =
    // 1.
    return KsMatrix(m, 3, 3) / 256.0f;
}

namespace
{

// The rectangle is in mosaic samples and may reach outside the plane; the nearest edge sample is
// then repeated. With left = -2 and width 6 the columns read are 0, 0, 0, 1, 2, 3. Clamping inside
// a plane keeps the colours apart.
void copyWithEdges(const Plane& raw, const KsRect& r, Plane& part)
{
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < r.height(); ++y) {
            const float* s = raw->row(p, std::min(std::max(r.top + y, 0), raw->height - 1));
            float* d = part->row(p, y);
            for (int x = 0; x < r.width(); ++x)
                d[x] = s[std::min(std::max(r.left + x, 0), raw->width - 1)];
        }
}

} // namespace

namespace
{

// One tile engine per tile: source gives the raw rectangle to read (and
// inner) for a wanted rectangle, run demosaics the part read.
struct TileEngine
{
    // Takes a rectangle in image pixels and returns one in mosaic samples; inner is in mosaic
    // samples too, counted from the corner of the part read.
    std::function<KsRect(const KsRect&, KsRect*)> source;
    std::function<Plane(const Plane&)> run;
};

Plane demosaicTiles(const Plane& raw, int tile, int threads, const std::function<TileEngine()>& make)
{
    const int w = 2 * raw->width, h = 2 * raw->height;
    Plane out = KsPlanarData::create(3, w, h);
    // Rounded up, so a narrower last tile covers the rest: 1000 pixels in tiles of 256 need 4.
    const int across = (w + tile - 1) / tile, down = (h + tile - 1) / tile;
    std::atomic<int> next(0);
    auto work = [&] {
        // The atomic counter gives a tile to one worker only. Tiles do not overlap in the output,
        // so the workers write to it without a lock.
        for (int t = next++; t < across * down; t = next++) {
            const KsRect wanted((t % across) * tile, (t / across) * tile, std::min(w, (t % across + 1) * tile),
                                std::min(h, (t / across + 1) * tile));
            // A fresh engine for each tile means that workers share no engine state. The factory
            // itself is called from several threads at once, so it may only read what it captures.
            const TileEngine engine = make();
            KsRect inner;
            const KsRect source = engine.source(wanted, &inner);
            Plane part = KsPlanarData::create(4, source.width(), source.height());
            copyWithEdges(raw, source, part);
            const Plane result = engine.run(part);
            const KsRect aligned = KsRGGBEngine2::alignRect(wanted);
            // The engine's result starts at the aligned rectangle, which can begin before the
            // wanted one. With inner.left 8, wanted.left 255 and aligned.left 254, the copy starts
            // at column 17. The same alignment is applied to both kinds of engine.
            const int ox = 2 * inner.left + (wanted.left - aligned.left);
            const int oy = 2 * inner.top + (wanted.top - aligned.top);
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < wanted.height(); ++y)
                    std::copy(result->row(p, oy + y) + ox, result->row(p, oy + y) + ox + wanted.width(),
                              out->row(p, wanted.top + y) + wanted.left);
        }
    };
    std::vector<std::thread> pool;
    // The calling thread works as well, so only threads - 1 are started, and a count of 1 or less
    // still does all tiles. The workers hold references to locals, so they must be joined before
    // the return.
    for (int i = 1; i < threads; ++i)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    return out;
}

} // namespace

Plane demosaicTiled(const Plane& raw, const KsRawInfo& info, int mode, int tile, int threads)
{
    return demosaicTiles(raw, tile, threads, [&] {
        // Both functions of the TileEngine hold the engine, which lives until the last of them
        // goes. Shared ownership is needed because std::function requires copyable contents.
        auto engine = std::make_shared<KsRGGBEngine2>();
        engine->init(info);
        engine->setMatrix(srgbToXYZ());
        engine->setMode(mode);
        engine->setClipLevels(256.0f, 256.0f, 256.0f);
        return TileEngine{[engine](const KsRect& r, KsRect* inner) { return engine->sourceRect(r, inner); },
                          [engine](const Plane& part) { return engine->demosaic(part); }};
    });
}

Plane demosaicTiledFirst(const Plane& raw, const KsRawInfo& info, int mode, int tile, int threads)
{
    return demosaicTiles(raw, tile, threads, [&] {
        auto engine = std::make_shared<KsRGGBEngine>();
        engine->init(info);
        engine->setColorMatrix(srgbToXYZ());
        engine->setQuality(mode);
        return TileEngine{[engine](const KsRect& r, KsRect* inner) { return engine->sourceRect(r, inner); },
                          [engine](const Plane& part) { return engine->demosaic(part); }};
    });
}

bool writeDng(const QString& path, const Plane& raw, const KsRawInfo& info)
{
    DngFixture f;
    f.width = 2 * raw->width;
    f.height = 2 * raw->height;
    f.black = 512;
    f.white = 16383;
    const int channel[4] = {0, 1, 1, 2};
    int planeAt[2][2];
    for (int p = 0; p < 4; ++p) {
        // The reverse of mosaicOf: finds the plane that holds a given row and column parity.
        planeAt[info.rowParity[p]][info.columns[4 * p]] = p;
        f.pattern[2 * info.rowParity[p] + info.columns[4 * p]] = uint8_t(channel[p]);
    }
    f.value = [&](int row, int column, int) {
        const float v = raw->row(planeAt[row & 1][column & 1], row / 2)[column / 2];
        // Levels 0 to 256 map onto codes 512 to 16383 and anything outside is clamped. A level of
        // 128 gives 8447.5, which is rounded to 8448.
        const float code = 512.0f + std::min(std::max(v, 0.0f), 256.0f) / 256.0f * (16383.0f - 512.0f);
        return uint16_t(std::lround(code));
    };
    return f.write(path);
}

bool haveDcrawEmu() { return std::system("command -v dcraw_emu >/dev/null 2>&1") == 0; }

bool runDcrawAhd(const QString& dng)
{
    // The options ask for AHD interpolation and linear 16-bit TIFF output, in the raw colour space
    // with unit multipliers, so that no colour conversion or white balance comes on top of the
    // demosaicing.
    const QByteArray cmd = "dcraw_emu -q 3 -4 -T -o 0 -r 1 1 1 1 -c 0 '" + dng.toLocal8Bit() + "' >/dev/null 2>&1";
    return std::system(cmd.constData()) == 0;
}

Plane readDcrawTiff(const QString& path)
{
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
    if (!tif)
        return Plane();
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, spp = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    Plane out;
    // Any other sample layout leaves the result null, the same answer as for a file that cannot be
    // opened.
    if (bits == 16 && spp >= 3) {
        out = KsPlanarData::create(3, int(w), int(h));
        std::vector<uint16_t> line(size_t(TIFFScanlineSize(tif)) / 2 + 1);
        for (uint32_t y = 0; y < h; ++y) {
            TIFFReadScanline(tif, line.data(), y);
            for (int p = 0; p < 3; ++p)
                for (uint32_t x = 0; x < w; ++x)
                    out->row(p, int(y))[x] = float(line[x * spp + uint32_t(p)]) * (256.0f / 65535.0f);
        }
    }
    TIFFClose(tif);
    return out;
}

// 8-bit RGB of the file as three float planes (0..255).
Plane loadPhoto(const QString& path)
{
    if (path.endsWith(".tif")) {
        TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
        if (!tif)
            return Plane();
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        std::vector<uint32_t> rgba(size_t(w) * h);
        Plane out;
        // The orientation argument puts the top row first; libtiff's plain RGBA reader starts at
        // the bottom. If reading fails, the result stays null and the file is still closed.
        if (TIFFReadRGBAImageOriented(tif, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0)) {
            out = KsPlanarData::create(3, int(w), int(h));
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const uint32_t v = rgba[size_t(y) * w + x];
                    out->row(0, int(y))[x] = float(TIFFGetR(v));
                    out->row(1, int(y))[x] = float(TIFFGetG(v));
                    out->row(2, int(y))[x] = float(TIFFGetB(v));
                }
        }
        TIFFClose(tif);
        return out;
    }
    std::unique_ptr<KsByteStream> stream(ksOpenReadStream(path, true));
    const QImage image = ksJpegToQImage(*stream, KsRgb24Transform(), 0, 0, 0).convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return Plane();
    Plane out = KsPlanarData::create(3, image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            out->row(0, y)[x] = float(qRed(line[x]));
            out->row(1, y)[x] = float(qGreen(line[x]));
            out->row(2, y)[x] = float(qBlue(line[x]));
        }
    }
    return out;
}

// 2 x 2 box means, to an even size.
Plane reduce(const Plane& src)
{
    // The halved size is rounded down to even so that mosaicOf finds whole 2 x 2 cells: a width of
    // 4006 gives 2003 and then 2002.
    const int w = (src->width / 2) & ~1, h = (src->height / 2) & ~1;
    Plane out = KsPlanarData::create(3, w, h);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float* a = src->row(p, 2 * y) + 2 * x;
                const float* b = src->row(p, 2 * y + 1) + 2 * x;
                out->row(p, y)[x] = (a[0] + a[1] + b[0] + b[1]) * 0.25f;
            }
    return out;
}

float toLinear(float v8)
{
    const float c = v8 / 255.0f;
    // The sRGB decoding curve, scaled so that 255 becomes 256. Level 128 gives about 55.3, while
    // level 10 falls on the straight part near black and gives about 0.78.
    return 256.0f * (c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f));
}

Plane linearOf(const Plane& srgb)
{
    Plane out = KsPlanarData::create(3, srgb->width, srgb->height);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < srgb->height; ++y)
            for (int x = 0; x < srgb->width; ++x)
                out->row(p, y)[x] = toLinear(srgb->row(p, y)[x]);
    return out;
}

} // namespace demosaicbench
