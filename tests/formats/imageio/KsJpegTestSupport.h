#pragma once

// Shared by the JPEG tests: an image document over a synthetic source
// raster (no image layer involved), samples, temporary folders and the
// command-line tools the round trips compare with.

#include "core/KsEx.h"
#include "SampleFolder.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "formats/imageio/KsJPEGReader.h"
#include "formats/imageio/KsScanlineFormat.h"
#include "formats/parsers/KsFileParsers.h"
#include "pixel/KsChunkyData.h"
#include "raster/KsImageCore.h"
#include "raster/KsLayer.h"
#include "raster/KsRaster.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

// Smooth gradients in internal gamma-2 RGB, with a transparent square at
// the top left; computed on demand, and cached only when asked.
class JpegTestSource : public KsRaster
{
public:
    JpegTestSource(KsImageCore* image, KsReadLocker& lock, int width, int height, bool cached = false)
        : KsRaster(image, lock)
    {
        init(lock);
        setUncached(cached ? 0 : 1);
        setDimensions(width, height, lock);
    }

    static KsPixel value(int x, int y, int width, int height, float shift = 0.0f)
    {
        const float r = 240.0f * float(x) / float(std::max(width - 1, 1)) + 8.0f + shift;
        const float g = 240.0f * float(y) / float(std::max(height - 1, 1)) + 8.0f;
        const float a = x < 8 && y < 8 ? 0.0f : 256.0f;
        return KsPixel(r, g, 0.5f * (r + g), a);
    }

    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus&, KsReadLocker&) override
    {
        if (failing.load() || rect.bottom > failFromRow.load())
            throw KsEx("JpegTestSource: rendering failed");
        const int w = levelWidth(level);
        const int h = levelHeight(level);
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x)
                destination->pixelAt(y, x)[0] = value(rect.left + x, rect.top + y, w, h, shift.load());
    }

    std::atomic<bool> failing{false};
    // Added to red: a change of the source's settings, which its owner
    // follows with an invalidation.
    std::atomic<float> shift{0.0f};
    // Rows from here on fail to render.
    std::atomic<int> failFromRow{std::numeric_limits<int>::max()};
};

// An image document with a base layer over the source and a record.
class JpegTestImage : public KsImageCore
{
public:
    JpegTestImage(int width, int height, KsMetadata* record, bool cached = false)
    {
        setMetadataRecord(record);
        KsWriteLocker w(lock());
        KsRefPtr<KsLayer> layer(new KsLayer(this, w));
        source = new JpegTestSource(this, w, width, height, cached);
        layer->setBaseRaster(source.get(), w);
        setBaseLayer(layer);
    }
    // The rasters are released after the write hold ends: a raster's
    // destructor takes the image's lock itself.
    ~JpegTestImage() override
    {
        KsRefPtr<KsLayer> layer(baseLayer());
        {
            KsWriteLocker w(lock());
            setBaseLayer(KsRefPtr<KsLayer>());
        }
        layer.reset();
        source.reset();
        QCoreApplication::sendPostedEvents();
    }

    KsRefPtr<JpegTestSource> source;
};

// A decoded file: rows of 1 or 3 bytes a pixel.
struct JpegPixels
{
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> bytes;

    const uint8_t* at(int x, int y) const { return bytes.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(channels); }
};

inline JpegPixels readJpeg(const QString& path)
{
    KsJPEGReader reader;
    KsScanlineFormat format;
    reader.open(path, format, nullptr);
    JpegPixels p;
    p.width = format.width;
    p.height = format.height;
    p.channels = format.format.colorChannels();
    p.bytes.resize(size_t(p.width) * size_t(p.height) * size_t(p.channels));
    for (int y = 0; y < p.height; ++y)
        reader.readScanline(p.bytes.data() + size_t(y) * size_t(p.width) * size_t(p.channels), p.width * p.channels);
    EXPECT_FALSE(reader.close(false));
    return p;
}

inline QString jpegSamplesDir() { return ksSamplePath(QStringLiteral("jpeg")); }

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The tool's standard output, or a null array when it is not installed.
inline QByteArray runTool(const QString& program, const QStringList& arguments)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return QByteArray();
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return QByteArray();
    QByteArray out = process.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

// The APPn segments of a JPEG file in order: (marker, data).
inline std::vector<std::pair<int, QByteArray>> jpegSegments(const QByteArray& file)
{
    std::vector<std::pair<int, QByteArray>> list;
    int pos = 2;
    while (pos + 4 <= file.size() && uint8_t(file[pos]) == 0xFF) {
        const int marker = uint8_t(file[pos + 1]);
        if (marker == 0xDA || marker == 0xD9)
            break;
        const int length = uint8_t(file[pos + 2]) << 8 | uint8_t(file[pos + 3]);
        if (marker >= 0xE0 && marker <= 0xEF)
            list.emplace_back(marker, file.mid(pos + 4, length - 2));
        pos += 2 + length;
    }
    return list;
}
