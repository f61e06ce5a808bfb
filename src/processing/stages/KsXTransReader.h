#pragma once

#include "formats/imageio/KsFileReader.h"
#include "numerics/KsMatrix.h"
#include "pixel/KsPlanarData.h"
#include "processing/profiles/KsNoiseProfile.h"

#include <QString>

#include <functional>

class KsMetadata;
class KsPixelRaster;
class KsReadLocker;
struct KsScanlineFormat;

// Fujifilm X-Trans RAF files as ordinary scanline files: open develops the
// whole file (the mosaic demosaiced, lateral chromatic aberration
// corrected, highlights recovered, the noise profile estimated) into one
// float RGBA image in memory, which readScanline hands out row by row.
// Chosen by readerForFile for the X-Trans models only; never registered.
class KsXTransReader : public KsFileReader
{
public:
    // The level at which the developed data clip.
    static constexpr float kClipLevel = 255.933f;
    // The level handed to the highlight recovery, which lowers it by 3 %.
    static constexpr float kRecoveryClipLevel = 248.25502f;

    KsXTransReader();
    ~KsXTransReader() override;

    KsFileReaderRef clone() const override;
    QString name() const override;
    QString filter() const override;
    int extensionCount() const override { return 1; }
    QString extension(int i) const override;

    // Throws KsEx for files that cannot be developed; returns early with
    // no image when the status is cancelled.
    void open(const QString& path, KsScanlineFormat& format, KsStatus* status) override;
    // Sixteen bytes a pixel: red, green, blue, alpha as floats.
    void readScanline(void* buffer, int bytes) override;
    bool close(bool abandoned) override;

    // The image's record (not owned), read by open for the camera and its
    // white balance; null for none.
    void setMetadata(const KsMetadata* record) { m_metadata = record; }
    void clipLevels(float levels[3]) const;
    const KsNoiseProfile& noiseProfile() const { return m_noise; }
    // The camera-to-working matrix of the record's camera, else of the
    // X-Pro1, else the identity.
    void cameraMatrix(KsMatrix& matrix) const;
    // The white-balance gains (red, green, blue) from the record's
    // "WB levels", or (1.85, 1, 1.85).
    void whiteBalanceGains(float gains[3]) const;

    bool hasImage() const { return bool(m_image); }

    // Looks a camera up: true with its camera-to-working matrix.
    using MatrixLookup = std::function<bool(const QString& make, const QString& model, KsMatrix& matrix)>;
    static KsMatrix chooseCameraMatrix(const QString& make, const QString& model, const MatrixLookup& lookup);
    // The built-in table.
    static bool builtInCameraMatrix(const QString& make, const QString& model, KsMatrix& matrix);
    // Gains from WB levels L0, L1, L2, L3...: (L0 / m, 1, L3 / m) with
    // m = (L1 + L2) / 2 + 1e-6 when they are finite, positive and between
    // 1/16 and 16; else false and the gains untouched.
    static bool gainsFromLevels(const QList<float>& levels, float gains[3]);

private:
    void develop(const QString& path, KsScanlineFormat& format, KsStatus* status);

    int m_row = 0;
    KsRefPtr<KsPlanarData> m_image;
    KsNoiseProfile m_noise;
    const KsMetadata* m_metadata = nullptr;
    QString m_path;
};
