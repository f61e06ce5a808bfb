#include "DngFixture.h"

#include <tiffio.h>

#include <vector>

bool DngFixture::write(const QString& path) const
{
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif)
        return false;
    const uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_MAKE, "Sorvane");
    TIFFSetField(tif, TIFFTAG_MODEL, "Test Mosaic");
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Sorvane Test Mosaic");
    if (cfa) {
        const uint16_t dims[2] = {2, 2};
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);
        TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dims);
        TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    } else {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 34892);
    }
    const float blackLevel = float(black);
    const uint32_t whiteLevel = uint32_t(white);
    TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, &blackLevel);
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &whiteLevel);
    std::vector<uint16_t> row(size_t(width) * size_t(samplesPerPixel));
    bool ok = true;
    for (int r = 0; r < height && ok; ++r) {
        for (int c = 0; c < width; ++c)
            for (int s = 0; s < samplesPerPixel; ++s)
                row[size_t(c * samplesPerPixel + s)] = value(r, c, s);
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(r), 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}
