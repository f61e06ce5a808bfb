// The comparison's helper:
//   sorvane-render-helper dng PHOTO OUT.dng WIDTH HEIGHT [NOISE]
//     a 14-bit RGGB DNG (black 512, white 16383, ColorMatrix1, AsShotNeutral
//     0.5 1 0.7) from a photo enlarged with Qt to the size and mosaiced, its
//     sRGB values made linear first; with NOISE, Gaussian noise of that
//     standard deviation (in raw units, a fixed seed) is added and the
//     values are held to black .. white, so that a photo whose green
//     reaches 255 has photosites at white;
//   sorvane-render-helper cpsnr PHOTO TIFF WIDTH HEIGHT
//     the CPSNR in dB of a 16-bit linear RGB TIFF against the photo made
//     linear at that size, leaving out a border of 4 pixels.
#include "formats/imageio/DngFixture.h"

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <tiffio.h>

namespace {

const float kNeutral[3] = {0.5f, 1.0f, 0.7f};
const int kBlack = 512;
const int kWhite = 16383;

double srgbToLinear(int value)
{
    const double v = value / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

QImage scaledPhoto(const char* path, int width, int height)
{
    QImage photo(QString::fromLocal8Bit(path));
    if (photo.isNull())
        return photo;
    return photo.convertToFormat(QImage::Format_RGB32).scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

int channelOf(const QRgb pixel, int c)
{
    return c == 0 ? qRed(pixel) : c == 1 ? qGreen(pixel) : qBlue(pixel);
}

int makeDng(const char* photoPath, const char* out, int width, int height, double noise)
{
    const QImage photo = scaledPhoto(photoPath, width, height);
    if (photo.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", photoPath);
        return 1;
    }
    std::vector<double> table(256);
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = srgbToLinear(i);
    DngFixture dng;
    dng.width = width;
    dng.height = height;
    dng.black = kBlack;
    dng.white = kWhite;
    dng.make = "Sorvane";
    dng.model = "Bench Mosaic";
    for (int c = 0; c < 3; ++c)
        dng.asShotNeutral[c] = kNeutral[c];
    // XYZ (D65) to linear sRGB, standing in for a camera's matrix.
    const float matrix[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f, 0.0415f, 0.0557f, -0.2040f, 1.0570f};
    std::copy(matrix, matrix + 9, dng.colorMatrix1);
    std::mt19937 generator(8);
    std::normal_distribution<double> normal(0.0, noise > 0.0 ? noise : 1.0);
    dng.value = [&](int row, int column, int) {
        const int c = dng.pattern[(row & 1) * 2 + (column & 1)];
        const double linear = table[size_t(channelOf(photo.pixel(column, row), c))] * kNeutral[c];
        double value = kBlack + linear * (kWhite - kBlack);
        if (noise > 0.0)
            value = std::clamp(value + normal(generator), double(kBlack), double(kWhite));
        return uint16_t(std::lround(value));
    };
    if (!dng.write(QString::fromLocal8Bit(out))) {
        std::fprintf(stderr, "cannot write %s\n", out);
        return 1;
    }
    return 0;
}

int cpsnr(const char* photoPath, const char* tiffPath, int width, int height)
{
    const QImage photo = scaledPhoto(photoPath, width, height);
    TIFF* tif = TIFFOpen(tiffPath, "r");
    if (photo.isNull() || !tif) {
        std::fprintf(stderr, "cannot read %s or %s\n", photoPath, tiffPath);
        if (tif)
            TIFFClose(tif);
        return 1;
    }
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, samples = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (int(w) != width || int(h) != height || bits != 16 || samples != 3) {
        std::fprintf(stderr, "%s is %ux%u, %u bits, %u samples\n", tiffPath, w, h, bits, samples);
        TIFFClose(tif);
        return 1;
    }
    std::vector<uint16_t> row(size_t(w) * 3);
    double squares = 0.0;
    long count = 0;
    const int border = 4;
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0)
            break;
        if (int(y) < border || int(y) >= height - border)
            continue;
        for (int x = border; x < width - border; ++x) {
            for (int c = 0; c < 3; ++c) {
                const double truth = srgbToLinear(channelOf(photo.pixel(x, int(y)), c)) * 65535.0;
                const double d = double(row[size_t(x) * 3 + size_t(c)]) - truth;
                squares += d * d;
                ++count;
            }
        }
    }
    TIFFClose(tif);
    const double mse = squares / double(count > 0 ? count : 1);
    std::printf("%.2f\n", 10.0 * std::log10(65535.0 * 65535.0 / (mse > 0.0 ? mse : 1e-12)));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication::setAttribute(Qt::AA_Use96Dpi);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if ((argc == 6 || argc == 7) && std::string(argv[1]) == "dng")
        return makeDng(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), argc == 7 ? std::atof(argv[6]) : 0.0);
    if (argc == 6 && std::string(argv[1]) == "cpsnr")
        return cpsnr(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    std::fprintf(stderr, "usage: %s dng PHOTO OUT.dng WIDTH HEIGHT [NOISE] | cpsnr PHOTO TIFF WIDTH HEIGHT\n", argv[0]);
    return 2;
}
