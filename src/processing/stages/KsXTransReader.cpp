/*
 * Develops an X-Trans raw file completely when it is opened, then serves the result as rows of
 * interleaved floats. open resets the state and calls develop, which parses the mosaic, takes
 * gains and a matrix by way of the metadata record, and runs the processing steps over two work
 * rasters that swap roles as source and target. The finished planes end up in m_image, and m_row
 * is the next row readScanline will hand out. The record has to be set before open, because
 * develop reads it. A failed open, or a cancel seen between steps, leaves no image.
 */
#include "processing/stages/KsXTransReader.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsReadLocker.h"
#include "core/KsReadWriteLock.h"
#include "core/KsStatus.h"
#include "core/KsWriteLocker.h"
#include "formats/imageio/KsImageIO.h"
#include "formats/imageio/KsScanlineFormat.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsRafParser.h"
#include "color/KsCameraMatrix.h"
#include "processing/raw/KsLateralCACorrection.h"
#include "processing/raw/KsRawHighlightRecovery.h"
#include "processing/raw/KsXTransEngine.h"
#include "raster/KsTileRaster.h"

#include <QSysInfo>

#include <cmath>
#include <cstring>
#include <new>

namespace {

const float kDefaultGains[3] = {1.85f, 1.0f, 1.85f};
const QString kDefaultMake = QStringLiteral("FujiFilm");
const QString kDefaultModel = QStringLiteral("Fujifilm X-Pro1");

bool finitePositive(float v) { return std::isfinite(v) && v > 0.0f; }

// The range is 1/16 to 16 with both ends allowed; NaN and infinity fail the first test.
bool plausibleGain(float g) { return std::isfinite(g) && g >= 1.0f / 16.0f && g <= 16.0f; }

// A null status counts as not cancelled.
bool cancelled(const KsStatus* status) { return status && status->isCancelled(); }

void fillFormat(KsScanlineFormat& format, int width, int height)
{
    format.profile = KsColorProfile::nullProfile();
    format.builtinProfile.clear();
    format.width = width;
    format.height = height;
    format.format = KsPixelFormat();
    format.format.setColorModel(KsPixelFormat::RGB);
    format.format.setSampleType(KsPixelFormat::Float32);
    format.format.setAlphaMode(KsPixelFormat::AlphaLast);
    // The rows are copied out as floats in the machine's own memory layout, so the flag has to
    // follow the host's byte order.
    format.format.setBigEndian(QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 0 : 1);
    format.format.setLeadingSamples(0);
    format.format.setTrailingSamples(0);
}

// Planes 0 to 2 from the raster, plane 3 opaque.
KsRefPtr<KsPlanarData> readDeveloped(const KsPixelRaster& raster, int width, int height, const KsReadLocker& lock)
{
    KsRefPtr<KsPlanarData> image = KsPlanarData::create(4, width, height);
    const KsPixelRequest request(KsRect(0, 0, width, height), KsPixelRequest::edgeLeave,
                                 KsPixel(64.0f, 64.0f, 64.0f, 256.0f));
    raster.getPixels(request, image, lock);
    // The developed raster has only three planes, so alpha is written here, after getPixels has
    // filled the image.
    image->planeView(3)->fill(256.0f);
    return image;
}

} // namespace

KsXTransReader::KsXTransReader() = default;

KsXTransReader::~KsXTransReader() = default;

KsFileReaderRef KsXTransReader::clone() const { return KsFileReaderRef(new KsXTransReader); }

QString KsXTransReader::name() const { return QStringLiteral("Fuji X-Trans reader"); }

QString KsXTransReader::filter() const { return QStringLiteral("RAF (*.raf)"); }

QString KsXTransReader::extension(int) const { return QStringLiteral("raf"); }

void KsXTransReader::clipLevels(float levels[3]) const
{
    for (int c = 0; c < 3; ++c)
        levels[c] = kClipLevel;
}

bool KsXTransReader::builtInCameraMatrix(const QString& make, const QString& model, KsMatrix& matrix)
{
    KsCameraMatrix camera;
    if (!camera.initForCamera(make, model))
        return false;
    matrix = camera.cameraToWorking();
    return true;
}

KsMatrix KsXTransReader::chooseCameraMatrix(const QString& make, const QString& model, const MatrixLookup& lookup)
{
    KsMatrix matrix;
    // The second lookup runs only when the first fails, so an unknown camera gets the default
    // camera's matrix and the identity is left for a table that lacks both.
    if (lookup(make, model, matrix) || lookup(kDefaultMake, kDefaultModel, matrix))
        return matrix;
    return KsMatrix::identity(3, 3);
}

void KsXTransReader::cameraMatrix(KsMatrix& matrix) const
{
    QString make = kDefaultMake, model = kDefaultModel;
    if (m_metadata) {
        make = m_metadata->tiff.Make.valueOr(kDefaultMake);
        model = m_metadata->tiff.Model.valueOr(kDefaultModel);
    }
    matrix = chooseCameraMatrix(make, model, builtInCameraMatrix);
}

bool KsXTransReader::gainsFromLevels(const QList<float>& levels, float gains[3])
{
    if (levels.size() <= 3)
        return false;
    // The small addend keeps the divisor above zero when both middle levels are 0; ordinary outer
    // levels then give huge ratios, which plausibleGain refuses. Levels of 600, 300, 300 and 450
    // give gains of about 2, 1 and 1.5.
    const float m = (levels[1] + levels[2]) / 2.0f + 1e-6f;
    if (!finitePositive(levels[0]) || !finitePositive(levels[3]) || !finitePositive(m))
        return false;
    const float red = levels[0] / m, blue = levels[3] / m;
    // Both ratios are checked before anything is written, because whiteBalanceGains relies on its
    // defaults surviving a false result.
    if (!plausibleGain(red) || !plausibleGain(blue))
        return false;
    gains[0] = red;
    gains[1] = 1.0f;
    gains[2] = blue;
    return true;
}

void KsXTransReader::whiteBalanceGains(float gains[3]) const
{
    for (int c = 0; c < 3; ++c)
        gains[c] = kDefaultGains[c];
    if (!m_metadata || !m_metadata->aux.WBLevels.isSet())
        return;
    const QList<float> levels = m_metadata->aux.WBLevels.valueOr({});
    // A list of three or fewer levels keeps the defaults silently; the warning is for lists that
    // are long enough but hold unusable values.
    if (levels.size() > 3 && !gainsFromLevels(levels, gains))
        KsMessageLog::warning(QStringLiteral("%1: the white-balance levels of %2 are not usable; the default "
                                             "gains are taken")
                                  .arg(name(), m_path));
}

void KsXTransReader::open(const QString& path, KsScanlineFormat& format, KsStatus* status)
{
    m_image = KsRefPtr<KsPlanarData>();
    m_row = 0;
    // Stored before develop runs, because the white-balance warning names the path.
    m_path = path;
    // A failed or cancelled open leaves no profile of an earlier file.
    m_noise.clearAll();
    try {
        develop(path, format, status);
    } catch (const std::bad_alloc&) {
        m_image = KsRefPtr<KsPlanarData>();
        // Running out of memory becomes a KsEx that names the file; other exceptions pass through
        // unchanged once the image is dropped.
        throw KsEx(QStringLiteral("%1: not enough memory to develop %2").arg(name(), path));
    } catch (...) {
        m_image = KsRefPtr<KsPlanarData>();
        throw;
    }
}

// The work rasters and the lock live only for this call; a cancel seen
// after a step ends it with no image.
void KsXTransReader::develop(const QString& path, KsScanlineFormat& format, KsStatus* status)
{
    // The three rasters share one lock, so a single locker serves for all of them.
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    KsTileRaster raw(lock.get()), demosaiced(lock.get()), corrected(lock.get());
    int columnPhase = 0, rowPhase = 0;
    if (!KsRafParser().readXTransRaw(path, columnPhase, rowPhase, raw, status) || cancelled(status))
        return;
    float gains[3];
    whiteBalanceGains(gains);
    KsMatrix matrix;
    cameraMatrix(matrix);

    int width = 0, height = 0;
    {
        // The write locker ends with this block, before the read locker below is taken on the same
        // lock.
        KsWriteLocker locker(lock);
        width = raw.width(locker);
        height = raw.height(locker);
        // The developed image and the work rasters are sized from the
        // file: refuse what cannot be held before making any of them.
        KsScanlineFormat checked;
        // A scratch format is checked, so the caller's format stays untouched until all the
        // processing steps have run.
        fillFormat(checked, width, height);
        KsImageIO::checkScanlineFormat(path, checked);
        demosaiced.setDimensions(3, width, height, locker);
        corrected.setDimensions(3, width, height, locker);
    }

    KsReadLocker locker(lock);
    KsXTransEngine engine;
    engine.setCfaPhase(columnPhase, rowPhase);
    engine.setCameraMatrix(matrix, gains[0], gains[1], gains[2]);
    engine.setClipLevels(kClipLevel, kClipLevel, kClipLevel);
    engine.run(raw, demosaiced, status);
    if (cancelled(status))
        return;
    // This step reads demosaiced and writes corrected; the recovery then reads corrected and
    // writes back into demosaiced. That is why the noise profile and the final image are both
    // taken from demosaiced.
    ksCorrectLateralCA(demosaiced, corrected, locker, status);
    if (cancelled(status))
        return;
    KsRawHighlightRecovery recovery;
    recovery.setClipLevels(kRecoveryClipLevel, kRecoveryClipLevel, kRecoveryClipLevel);
    recovery.setGains(gains[0], gains[1], gains[2]);
    recovery.setMatrix(matrix);
    recovery.recover(corrected, demosaiced, locker, status);
    if (cancelled(status))
        return;
    m_noise.setClipLevels(kClipLevel, kClipLevel, kClipLevel);
    // Built after the last cancel test, so a cancelled develop leaves the profile as open cleared
    // it.
    m_noise.buildFromPixelRaster(demosaiced, nullptr, locker);
    fillFormat(format, width, height);
    m_image = readDeveloped(demosaiced, width, height, locker);
    m_row = 0;
}

void KsXTransReader::readScanline(void* buffer, int bytes)
{
    if (!m_image)
        throw KsEx(QStringLiteral("%1: no image is open").arg(name()));
    const int width = m_image->width;
    if (m_row >= m_image->height)
        throw KsEx(QStringLiteral("%1: row %2 of %3 is past the last row %4")
                       .arg(name())
                       .arg(m_row)
                       .arg(m_path)
                       .arg(m_image->height - 1));
    // Computed in 64 bits so that a very large width cannot overflow; a row of 6000 pixels needs
    // 96000 bytes.
    const int64_t need = int64_t(16) * width;
    if (!buffer || bytes < need)
        throw KsEx(QStringLiteral("%1: a row of %2 needs %3 bytes, the buffer holds %4")
                       .arg(name(), m_path)
                       .arg(need)
                       .arg(bytes));
    float* out = static_cast<float*>(buffer);
    const float* planes[4];
    for (int p = 0; p < 4; ++p)
        planes[p] = m_image->row(p, m_row);
    // Interleaves the four planes, so the buffer receives red, green, blue and alpha of pixel 0,
    // then those of pixel 1.
    for (int x = 0; x < width; ++x)
        for (int p = 0; p < 4; ++p)
            *out++ = planes[p][x];
    // Advanced only after a complete copy, so a call refused for its buffer can be repeated for
    // the same row.
    ++m_row;
}

bool KsXTransReader::close(bool abandoned)
{
    // Only the image is released: the noise profile stays readable until the next open clears it,
    // and open also resets the row counter.
    m_image = KsRefPtr<KsPlanarData>();
    return abandoned;
}
