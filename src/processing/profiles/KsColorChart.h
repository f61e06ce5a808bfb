#pragma once

#include "core/KsRefPtr.h"
#include "numerics/KsPointF.h"
#include "processing/profiles/KsColorSample.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QString>
#include <QVector>

#include <cstdint>

class KsChunkyData;
class KsRaster;
class KsRawPlaneRaster;
class KsReadLocker;
class KsStatus;
class KsTextScanner;

// One colour chart: its patches with reference colours from their
// reflectance spectra, the patch layout in the unit square of the chart
// and the chart's place in the image, given by four corners (0 the chart
// origin, 1 at u = 1, 2 at u = v = 1, 3 at v = 1). Patch polygons are the
// images of their rectangles under the bilinear blend of the corners.
//
// Charts are read from ".chartdef" description files; see load.
class KsColorChart
{
public:
    KsColorChart();

    // Reads a description file (UTF-8, a byte-order mark honoured, Latin-1
    // when the bytes are not UTF-8). Throws KsEx naming the file on any
    // error; the chart then holds the patches read so far, no file path and
    // unnormalised rectangles.
    void load(const QString& path);
    // The same from the file's bytes, or from text already decoded;
    // messages then name no file and no path is stored.
    void loadBytes(const QByteArray& bytes);
    void loadText(const QString& text);
    // Keeps the corners.
    void clear();

    const QString& name() const { return m_name; }
    const QString& filePath() const { return m_filePath; }
    const QDate& measurementDate() const { return m_measurementDate; }
    const QString& description() const { return m_description; }
    float spectrumStart() const { return m_spectrumStart; }
    float spectrumEnd() const { return m_spectrumEnd; }
    float spectrumInterval() const { return m_spectrumInterval; }
    bool inSensorSet(const QString& name) const { return m_sensorSet.contains(name); }
    int sensorSetSize() const { return m_sensorSet.size(); }

    QVector<KsColorSample> samples() const { return m_patches; }
    KsColorSample& sample(int i) { return m_patches[i]; }
    int sampleCount() const { return m_patches.size(); }

    const KsPointF* corners() const { return m_corners; }
    const KsPointF& corner(int i) const { return m_corners[i]; }
    // Stores the corners and maps every patch rectangle onto them.
    void setCorners(const KsPointF& c0, const KsPointF& c1, const KsPointF& c2, const KsPointF& c3);
    // A quarter turn about the corners' mean; a half turn.
    void rotate90();
    void rotate180();

    KsPointF mapPoint(const KsPointF& chartPoint) const;
    KsPolygon mapRect(const KsRectF& chartRect) const;

    // The first patch whose bounds and polygon hold the image point; -1
    // when none does.
    int patchAt(const KsPointF& p) const;

    // Measures every patch on the raster at level 0. A raster that offers
    // raw planes is read there, at the planes' scale to the image (half for
    // a full-size image of square photosites), linearised with the image's
    // own sensor profile.
    void measure(KsRaster* raster, KsStatus* status, KsReadLocker& lock);
    void measurePatch(KsRaster* raster, KsColorSample& patch, KsStatus* status, KsReadLocker& lock);
    // The same on raw planes of an image of the given level-0 size.
    void measurePatch(KsRawPlaneRaster& raw, int32_t width, int32_t height, KsColorSample& patch,
                      KsReadLocker& lock);
    // The same on a level-0 image held whole in a chunky buffer.
    void measurePatch(const KsChunkyData& image, KsColorSample& patch);
    void resetTargets();

private:
    void readHeader(KsTextScanner& s);
    void readHeaderItem(KsTextScanner& s, const QString& keyword);
    void readSensorSet(KsTextScanner& s);
    void readData(KsTextScanner& s);
    void readPatch(KsTextScanner& s);
    void readSpectrum(KsTextScanner& s, KsColorSample& patch);
    void normalise();

    QString m_name;
    QDate m_measurementDate;
    QString m_description;
    float m_spectrumStart = 0.0f;
    float m_spectrumEnd = 0.0f;
    float m_spectrumInterval = 0.0f;
    QString m_filePath;
    QVector<KsColorSample> m_patches;
    KsPointF m_corners[4];
    QHash<QString, bool> m_sensorSet;
};
