#include "formats/imageio/KsRawDecoderDriver.h"

#include "core/KsEx.h"
#include "core/KsStatus.h"
#include "core/KsStatusScope.h"
#include "formats/imageio/KsRawLevels.h"
#include "formats/imageio/KsRawMosaic.h"
#include "formats/imageio/KsScanlineFormat.h"
#include "numerics/KsRegress.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <algorithm>
#include <cstring>

namespace
{
QString tr(const char* text) { return QCoreApplication::translate("KsRawDecoderDriver", text); }

QString unsupportedPattern(uint32_t filters)
{
    return QStringLiteral("Can't decompress raw file: Unsupported filter pattern (%1)").arg(filters);
}

// Each 2 x 2 cell must hold every plane once, or the planes would overwrite
// each other.
bool cellsHoldEveryPlane(const KsCFAPattern& pattern)
{
    for (int band = 0; band < 4; band += 2) {
        int seen = 0;
        for (int r = band; r < band + 2; ++r)
            for (int c = 0; c < 2; ++c) {
                const int plane = pattern.planeAt(r, c);
                if (plane >= 0 && plane < 4)
                    seen |= 1 << plane;
            }
        if (seen != 15)
            return false;
    }
    return true;
}

const int fourColorMap[4] = {3, 1, 0, 2};
const int bayerMap[4] = {0, 1, 3, 2};
} // namespace

KsRawDecoderDriver::KsRawDecoderDriver() = default;
KsRawDecoderDriver::~KsRawDecoderDriver() = default;

void KsRawDecoderDriver::bindMetadata(const KsImageFileFacts& facts)
{
    m_facts = facts;
    m_make = facts.make;
    m_model = facts.model;
}

bool KsRawDecoderDriver::run(const QString& path, const QStringList&, KsStatus* status)
{
    try {
        m_decoded = false;
        const bool complete = m_decoder.decode(path, status);
        m_decoded = complete;
        return complete;
    } catch (const KsEx& e) {
        if (e.message().isEmpty())
            throw KsEx(tr("Failed to decode raw file"));
        throw KsEx(tr("Failed to decode raw file: %1").arg(e.message()));
    } catch (const std::exception& e) {
        throw KsEx(tr("Failed to decode raw file: %1").arg(QString::fromLatin1(e.what())));
    } catch (...) {
        throw KsEx(tr("Failed to decode raw file"));
    }
}

const int* KsRawDecoderDriver::colorToPlane(int colors) { return colors == 4 ? fourColorMap : bayerMap; }

KsCFAPattern KsRawDecoderDriver::patternFor(uint32_t filters, int colors, const QString& make, const QString& model)
{
    // Values below 1000 are LibRaw's markers of layouts that are no 2-column
    // mosaic (9 is X-Trans); they cannot be decoded as Bayer data.
    if (filters < 1000)
        throw KsEx(unsupportedPattern(filters));
    const uint32_t b0 = filters & 0xff, b1 = (filters >> 8) & 0xff, b2 = (filters >> 16) & 0xff, b3 = filters >> 24;
    KsCFAPattern pattern;
    pattern.setType(colors == 4 ? 1 : 0);
    if (b0 == b1 && b1 == b2 && b2 == b3)
        pattern.setSize(2, 2);
    else if (b3 == b1 && b2 == b0)
        pattern.setSize(4, 2);
    else // eight distinct rows do not fit the four-row planes
        throw KsEx(unsupportedPattern(filters));
    const int* map = colorToPlane(colors);
    for (int r = 0; r < pattern.height; ++r)
        for (int c = 0; c < 2; ++c)
            pattern.setEntry(r, c, map[filterColor(filters, r, c)]);
    if (make == QLatin1String("FUJIFILM") && model == QLatin1String("X10")) {
        const int a = pattern.planeAt(0, 0);
        const int b = pattern.planeAt(1, 1);
        pattern.setPlaneAt(0, 0, b);
        pattern.setPlaneAt(1, 1, a);
    }
    if (!cellsHoldEveryPlane(pattern))
        throw KsEx(unsupportedPattern(filters));
    return pattern;
}

void KsRawDecoderDriver::decodeBayer(const QString& path, KsRawMosaic& mosaic, KsStatus* status)
{
    KsStatusScope scope(status, 0, 100, true);
    if (status) {
        status->setRange(0, 1);
        status->showMessage(tr("Decompressing raw file..."));
    }
    const bool complete = run(path, QStringList(), status);
    if (!m_decoder.make().isEmpty()) {
        if (m_make.isEmpty())
            m_make = m_decoder.make();
        if (m_model.isEmpty())
            m_model = m_decoder.model();
    }
    if (!complete || (status && status->isCancelled()))
        return;
    const KsCFAPattern pattern = patternFor(m_decoder.filters(), m_decoder.colors(), m_make, m_model);
    uint16_t black[4];
    blackLevels(black);
    const uint16_t white = whiteLevel();
    KsRawMosaic result;
    result.pattern = pattern;
    scalePlanes(result, black, white, status);
    if (status && status->isCancelled())
        return;
    mosaic = result;
}

void KsRawDecoderDriver::scalePlanes(KsRawMosaic& mosaic, const uint16_t black[4], uint16_t white,
                                     KsStatus* status) const
{
    uint16_t k[4];
    for (int p = 0; p < 4; ++p) {
        if (white <= black[p])
            throw KsEx(QStringLiteral("Can't decompress raw file: white level %1 is not above black level %2")
                           .arg(white)
                           .arg(black[p]));
        k[p] = uint16_t(65535 / (white - black[p]));
    }
    const int w = m_decoder.width() / 2;
    const int h = m_decoder.height() / 2;
    mosaic.planes = KsPlanarData::create(4, w, h);
    const uint32_t filters = m_decoder.filters();
    uint16_t maxima[4] = {0, 0, 0, 0};
    if (status)
        status->setRange(0, h);
    for (int y = 0; y < h; ++y) {
        if (status && (y & 255) == 0) {
            status->showProgress(y + 256, QString());
            if (status->isCancelled())
                return;
        }
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
                const int r = 2 * y + dy;
                const int p = mosaic.pattern.planeAt(r, dx);
                float* out = mosaic.planes->row(p, y);
                const uint16_t lo = black[p];
                for (int x = 0; x < w; ++x) {
                    const int c = 2 * x + dx;
                    const uint16_t v = std::max(std::min(m_decoder.photosite(r, c)[filterColor(filters, r, c)], white), lo);
                    const uint16_t stored = uint16_t((v - lo) * k[p]);
                    maxima[p] = std::max(maxima[p], stored);
                    out[x] = float(stored);
                }
            }
    }
    mosaic.channelMaxima[0] = maxima[0] / 256.0f;
    mosaic.channelMaxima[1] = std::max(maxima[1], maxima[2]) / 256.0f;
    mosaic.channelMaxima[2] = maxima[3] / 256.0f;
    mosaic.channelMaxima[3] = 256.0f;
    fitGreenBalance(mosaic);
}

// One regression row per 64 x 64 block of the two green planes: the mean
// of the odd-row greens against the mean of the even-row greens, fitted
// through the origin by least absolute deviations.
void KsRawDecoderDriver::fitGreenBalance(KsRawMosaic& mosaic)
{
    mosaic.greenGain = 1.0f;
    mosaic.greenOffset = 0.0f;
    const KsPlanarData& planes = *mosaic.planes;
    if (mosaic.pattern.type != 0 || planes.width == 0 || planes.height == 0)
        return;
    const int bw = (planes.width + 63) / 64, bh = (planes.height + 63) / 64;
    KsRegress regress(1, 1, bw * bh);
    for (int by = 0; by < planes.height; by += 64)
        for (int bx = 0; bx < planes.width; bx += 64) {
            double sum1 = 0.0, sum2 = 0.0;
            const int ye = std::min(by + 64, planes.height), xe = std::min(bx + 64, planes.width);
            for (int y = by; y < ye; ++y) {
                const float* g1 = planes.row(1, y);
                const float* g2 = planes.row(2, y);
                for (int x = bx; x < xe; ++x) {
                    sum1 += g1[x];
                    sum2 += g2[x];
                }
            }
            const double n = double(ye - by) * double(xe - bx);
            regress.addRow();
            *regress.x(0) = float(std::max(sum1 / n, 1e-6));
            *regress.y(0) = float(std::max(sum2 / n, 1e-6));
        }
    regress.setErrorFunc(std::make_unique<KsRegress::AbsErrorFunc>());
    regress.fit();
    mosaic.greenGain = regress.coefficients()[0];
}

void KsRawDecoderDriver::decodeMonochrome(const QString& path, KsScanlineFormat& format, KsStatus* status)
{
    KsStatusScope scope(status, 0, 100, true);
    if (status) {
        status->setRange(0, 1);
        status->showMessage(tr("Decompressing raw file..."));
    }
    const bool complete = run(path, QStringList(), status);
    if (!complete || (status && status->isCancelled()))
        return;
    if (m_decoder.colors() != 1)
        throw KsEx("Cannot decompress file: Expected monochrome data, but encountered other data.");
    format.builtinProfile = QStringLiteral("Grayscale Linear");
    format.width = m_decoder.width();
    format.height = m_decoder.height();
    format.format = KsPixelFormat();
    format.format.setColorModel(KsPixelFormat::Gray);
    format.format.setSampleType(KsPixelFormat::UInt16);
    format.format.setBigEndian(QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 0 : 1);
    format.format.setAlphaMode(KsPixelFormat::NoAlpha);
    m_row = 0;
    m_monochrome = true;
}

void KsRawDecoderDriver::readMonochromeRow(void* buffer, int bytes)
{
    if (!m_monochrome || m_row >= m_decoder.height())
        throw KsEx(QStringLiteral("Cannot read row %1 of a monochrome raw file of %2 rows")
                       .arg(m_row)
                       .arg(m_monochrome ? m_decoder.height() : 0));
    const int width = m_decoder.width();
    if (bytes < 2 * width)
        throw KsEx(QStringLiteral("A buffer of %1 bytes cannot hold a row of %2 16-bit samples").arg(bytes).arg(width));
    auto* out = static_cast<uint16_t*>(buffer);
    for (int x = 0; x < width; ++x)
        out[x] = m_decoder.photosite(m_row, x)[0];
    ++m_row;
}

void KsRawDecoderDriver::makeAndModel(QString& make, QString& model) const
{
    make = m_make;
    model = m_model;
}

void KsRawDecoderDriver::cameraMultipliers(float m[4]) const
{
    for (int i = 0; i < 4; ++i)
        m[i] = m_decoded ? m_decoder.cameraMultiplier(i) : 0.0f;
}

KsRawLevelInputs KsRawDecoderDriver::levelInputs() const
{
    KsRawLevelInputs in;
    in.facts = m_facts;
    in.make = m_make;
    in.model = m_model;
    const int* map = colorToPlane(m_decoder.colors());
    for (int color = 0; color < 4; ++color)
        in.libraryBlack[map[color]] = m_decoder.black(color);
    in.libraryMaximum = m_decoder.maximum();
    in.libraryWidth = m_decoder.width();
    in.compressed = m_decoder.compressed();
    return in;
}

void KsRawDecoderDriver::blackLevels(uint16_t black[4]) const { ksRawBlackLevels(levelInputs(), black); }

uint16_t KsRawDecoderDriver::whiteLevel() const { return ksRawWhiteLevel(levelInputs()); }
