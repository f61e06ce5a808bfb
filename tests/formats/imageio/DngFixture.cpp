/*
 * Builds a test DNG directory by directory through libtiff, where each tag set and row written
 * goes to the directory current at that moment. The raw image is either IFD0 itself or, behind a
 * preview, the sub-directory that the preview announces. Tags must therefore be set before the
 * rows of their directory, and the preview must be finished before the raw tags begin. The CR2
 * variant writes an ordinary file in this way first and then patches bytes near its start.
 */
#include "DngFixture.h"

#include <QFile>

#include <tiffio.h>

#include <algorithm>
#include <vector>

namespace
{
// Meant for IFD0: the preview calls it when it comes first, the raw directory otherwise.
void writeCameraTags(TIFF* tif, const uint8_t version[4], const DngFixture& fixture)
{
    TIFFSetField(tif, TIFFTAG_MAKE, fixture.make.c_str());
    TIFFSetField(tif, TIFFTAG_MODEL, fixture.model.c_str());
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Sorvane Test Mosaic");
}

// ISOSpeedRatings (34855) as TIFF/EP puts it in IFD0: libtiff knows the
// tag only in EXIF directories, so it is declared for this file first.
void writeIso(TIFF* tif, int iso)
{
    // The two -1 mean a variable count, and the last 1 makes TIFFSetField expect that count before
    // the pointer.
    static const TIFFFieldInfo field[] = {
        {34855, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("ISOSpeedRatings")}};
    TIFFMergeFieldInfo(tif, field, 1);
    // The tag holds 16 bits, so iso must not exceed 65535.
    const uint16_t speed[1] = {uint16_t(iso)};
    TIFFSetField(tif, 34855, 1, speed);
}

// An RGB preview as IFD0, announcing one sub-directory: uncompressed
// mid grey, or the given pixels as a JPEG stream.
bool writePreview(TIFF* tif, const uint8_t version[4], const DngFixture& fixture)
{
    const uint32_t width = uint32_t(fixture.previewWidth), height = uint32_t(fixture.previewHeight);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip holds the whole image, which also makes the JPEG preview a single stream.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    if (fixture.previewValue) {
        // As cameras store it: one JPEG stream, complete with its tables.
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        // The stream is stored as YCbCr, but the RGB colour mode below lets the rows be handed
        // over as RGB, with libtiff converting. The JPEG settings exist only once the compression
        // is set.
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, 0);
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 98);
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    } else {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    }
    writeCameraTags(tif, version, fixture);
    // The 0 is a placeholder: libtiff links the next directory written as this one's child and
    // fills in its offset.
    toff_t offsets[1] = {0};
    TIFFSetField(tif, TIFFTAG_SUBIFD, 1, offsets);
    // Stays at 128 throughout when there is no previewValue, which gives the mid grey.
    std::vector<uint8_t> row(size_t(width) * 3, 128);
    for (uint32_t r = 0; r < height; ++r) {
        if (fixture.previewValue)
            for (uint32_t c = 0; c < width; ++c)
                fixture.previewValue(int(r), int(c), &row[size_t(c) * 3]);
        if (TIFFWriteScanline(tif, row.data(), r, 0) < 0)
            return false;
    }
    // Ends IFD0 and starts an empty directory, so the caller has to set even the common tags
    // again.
    return TIFFWriteDirectory(tif) != 0;
}
} // namespace

bool DngFixture::write(const QString& path) const
{
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif)
        return false;
    const uint8_t version[4] = {1, 4, 0, 0};
    if (rawInSubIfd && !writePreview(tif, version, *this)) {
        TIFFClose(tif);
        return false;
    }
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    if (!rawInSubIfd)
        writeCameraTags(tif, version, *this);
    if (cfa) {
        // The pattern is read row by row: {0, 1, 1, 2} puts red and green on even rows, green and
        // blue on odd ones.
        const uint16_t dims[2] = {2, 2};
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);
        TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dims);
        TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    } else {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 34892);
    }
    // libtiff takes these through untyped variable arguments, so the pointers must be to exactly
    // float and uint32_t.
    const float blackLevel = float(black);
    const uint32_t whiteLevel = uint32_t(white);
    TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, &blackLevel);
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &whiteLevel);
    // The neutral, the matrix and the ISO are written only when this directory is IFD0; with
    // rawInSubIfd they are left out.
    if (asShotNeutral[0] > 0.0f && !rawInSubIfd)
        TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, asShotNeutral);
    if (std::any_of(colorMatrix1, colorMatrix1 + 9, [](float v) { return v != 0.0f; }) && !rawInSubIfd) {
        TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, colorMatrix1);
        TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, uint16_t(21));
    }
    if (iso > 0 && !rawInSubIfd)
        writeIso(tif, iso);
    if (defaultScale[0] != 1.0f || defaultScale[1] != 1.0f)
        TIFFSetField(tif, TIFFTAG_DEFAULTSCALE, defaultScale);
    // The crop width alone decides. {4, 2, 56, 44} gives origin (4, 2) and size 56 x 44.
    if (defaultCrop[2] > 0.0f) {
        TIFFSetField(tif, TIFFTAG_DEFAULTCROPORIGIN, defaultCrop);
        TIFFSetField(tif, TIFFTAG_DEFAULTCROPSIZE, defaultCrop + 2);
    }
    std::vector<uint16_t> row(size_t(width) * size_t(samplesPerPixel));
    bool ok = true;
    for (int r = 0; r < height && ok; ++r) {
        // Samples are interleaved: with three per pixel, sample 2 of column 5 lands at index 17.
        // The value function must be set, as calling an empty one throws.
        for (int c = 0; c < width; ++c)
            for (int s = 0; s < samplesPerPixel; ++s)
                row[size_t(c * samplesPerPixel + s)] = value(r, c, s);
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(r), 0) >= 0;
    }
    // Closing also writes the raw directory, so it is needed after the last row as well as after a
    // failure.
    TIFFClose(tif);
    return ok;
}

bool DngFixture::writeAsCr2(const QString& path) const
{
    // Works on a copy, so the caller's fixture keeps its make, model and value.
    DngFixture canon = *this;
    canon.make = "Canon";
    canon.model = "Canon EOS 350D DIGITAL";
    // The default pattern stays within 600 to 9599; row 10, column 20 gives 600 + 590 = 1190.
    if (!canon.value)
        canon.value = [](int r, int c, int) { return uint16_t(600 + (r * 37 + c * 11) % 9000); };
    if (!canon.write(path))
        return false;
    // The marker takes the place of the first photosites' bytes, which
    // follow the header.
    QFile file(path);
    // ReadWrite keeps the file's contents, where WriteOnly alone would empty it. Offset 8 is the
    // end of the classic TIFF header.
    if (!file.open(QIODevice::ReadWrite) || !file.seek(8))
        return false;
    // The length is given because the marker contains zero bytes, at which a plain string write
    // would stop.
    return file.write("CR\x02\x00\x00\x00\x00\x00", 8) == 8;
}
