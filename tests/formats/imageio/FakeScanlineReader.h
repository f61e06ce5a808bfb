#pragma once

#include "core/KsEx.h"
#include "core/KsStatus.h"
#include "formats/imageio/KsFileReader.h"
#include "formats/imageio/KsScanlineFormat.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

// A scanline reader of synthetic rows for the loader tests: the format it
// reports, the sample values it delivers (0 to 1 per channel, colour
// channels then alpha), failures on request, and a log of how it was used.
class FakeScanlineReader : public KsFileReader
{
public:
    struct Log
    {
        int opens = 0;
        int rowsRead = 0;
        int closes = 0;
        bool abandoned = false;
    };

    int width = 8;
    int height = 4;
    int colorModel = KsPixelFormat::RGB;
    int sampleType = KsPixelFormat::UInt8;
    bool alpha = false;
    KsColorProfileRef profile;
    bool failOnOpen = false;
    int failAtRow = -1;
    // Sets the status's cancelled flag when this row is asked for.
    KsStatus* cancelStatus = nullptr;
    int cancelAtRow = -1;
    std::function<double(int row, int column, int channel)> value = [](int, int, int) { return 0.5; };
    Log log;

    // The tests hand the reader itself to the loaders; a clone is a fresh
    // reader with the default set-up.
    KsFileReaderRef clone() const override { return KsFileReaderRef(new FakeScanlineReader); }
    QString name() const override { return QStringLiteral("Fake reader"); }
    QString filter() const override { return QStringLiteral("Fake (*.fake)"); }
    int extensionCount() const override { return 1; }
    QString extension(int) const override { return QStringLiteral("fake"); }

    void open(const QString& path, KsScanlineFormat& format, KsStatus*) override
    {
        ++log.opens;
        if (failOnOpen)
            throw KsEx(QStringLiteral("Cannot open %1").arg(path));
        format.format.setColorModel(colorModel);
        format.format.setSampleType(sampleType);
        format.format.setAlphaMode(alpha ? KsPixelFormat::AlphaLast : KsPixelFormat::NoAlpha);
        if (sampleType == KsPixelFormat::Float32)
            format.format.setScale(1.0f);
        format.width = width;
        format.height = height;
        format.profile = profile;
    }

    void readScanline(void* buffer, int bytes) override
    {
        const int row = log.rowsRead;
        if (cancelStatus && row == cancelAtRow)
            cancelStatus->setCancelled(true);
        if (row == failAtRow)
            throw KsEx(QStringLiteral("Corrupt data in row %1").arg(row));
        const int channels = (colorModel & 0xff) + (alpha ? 1 : 0);
        auto* out = static_cast<uint8_t*>(buffer);
        const int sampleBytes = sampleType == KsPixelFormat::UInt8 ? 1 : sampleType == KsPixelFormat::UInt16 ? 2 : 4;
        if (bytes != width * channels * sampleBytes)
            throw KsEx(QStringLiteral("Wrong scanline size %1").arg(bytes));
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const double v = std::min(1.0, std::max(0.0, value(row, x, c)));
                uint8_t* at = out + (size_t(x) * size_t(channels) + size_t(c)) * size_t(sampleBytes);
                if (sampleType == KsPixelFormat::UInt8) {
                    *at = uint8_t(v * 255.0 + 0.5);
                } else if (sampleType == KsPixelFormat::UInt16) {
                    const auto s = uint16_t(v * 65535.0 + 0.5);
                    std::memcpy(at, &s, 2);
                } else {
                    const auto f = float(v);
                    std::memcpy(at, &f, 4);
                }
            }
        ++log.rowsRead;
    }

    bool close(bool abandoned) override
    {
        ++log.closes;
        log.abandoned = abandoned;
        return abandoned;
    }
};

// A status that records the calls the loaders make.
class RecordingLoaderStatus : public KsStatus
{
public:
    void setRange(int, int max) override { rangeMax = max; }
    void showMessage(const QString& message) override
    {
        messages.append(message);
        if (cancelOnMessage)
            setCancelled(true);
    }
    void showProgress(int value, const QString&) override { progress.push_back(value); }
    void end() override { ++ends; }

    // Cancels when the loader announces the transfer, just before row 0.
    bool cancelOnMessage = false;
    int rangeMax = -1;
    QStringList messages;
    std::vector<int> progress;
    int ends = 0;
};

// A reader of w x h pixels of the model and sample type; RGB files carry
// sRGB, the others no profile of their own.
inline KsRefPtr<FakeScanlineReader> fakeReader(int w, int h, int model = KsPixelFormat::RGB,
                                               int type = KsPixelFormat::UInt8)
{
    KsRefPtr<FakeScanlineReader> r(new FakeScanlineReader);
    r->width = w;
    r->height = h;
    r->colorModel = model;
    r->sampleType = type;
    r->profile = model == KsPixelFormat::RGB ? KsColorProfile::sRGB() : KsColorProfileRef();
    return r;
}
