#pragma once

#include "editor/KsEditorTool.h"
#include "pixel/KsPixel.h"

#include <QList>
#include <QMetaType>

class KsRaster;

// Measures colours in the viewer: a press, drag and release take the mean
// of a small square of pixels of the sample raster under the pointer at
// every event, and the release reports the per-channel median of the
// drag's samples. Samples whose largest channel reaches the clip limit are
// refused, shown by the forbidden cursor. The tool writes no parameter.
class KsSampleTool : public KsEditorTool
{
    Q_OBJECT
public:
    explicit KsSampleTool(QObject* parent = nullptr);
    ~KsSampleTool() override;

    void setSampleRaster(KsRaster* raster) { m_sampleRaster = raster; }
    KsRaster* sampleRaster() const { return m_sampleRaster; }
    void setSampleSize(int size) { m_sampleSize = size > 0 ? size : 1; }
    int sampleSize() const { return m_sampleSize; }
    void setClipLimit(float limit) { m_clipLimit = limit; }
    float clipLimit() const { return m_clipLimit; }
    bool clipCursorShown() const { return m_clipCursorShown; }
    const QList<KsPixel>& samples() const { return m_samples; }

    // The mean pixel of the square under a display-widget point; zero
    // without a viewport or sample raster.
    KsPixel sampleAt(const QPoint& point);
    // Whether the sample is refused, switching the cursor to match.
    bool checkClipped(const KsPixel& sample);
    // The per-channel median, the lower middle value for an even count.
    static KsPixel medianOf(const QList<KsPixel>& samples);

    void mousePress(const QPoint& point) override;
    void mouseMove(const QPoint& point) override;
    void mouseRelease(const QPoint& point) override;

signals:
    void sampleStarted(KsPixel pix);
    void sampleUpdated(KsPixel pix);
    void sampleFinished(KsPixel pix, KsPixel avg_pix);

private:
    bool canSample() const;

    KsRaster* m_sampleRaster = nullptr;
    int m_sampleSize = 5;
    float m_clipLimit = -1.0f;
    bool m_clipCursorShown = false;
    QList<KsPixel> m_samples;
};

Q_DECLARE_METATYPE(KsPixel)
