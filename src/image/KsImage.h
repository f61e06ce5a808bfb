#pragma once

#include "processing/profiles/KsCameraProfile.h"
#include "raster/KsImageCore.h"

#include <QImage>

class KsReadLocker;

// The open image document: it owns the read/write lock of its rasters
// (through KsImageCore), its metadata record and its cached preview.
class KsImage : public KsImageCore
{
    Q_OBJECT

public:
    KsImage();
    ~KsImage() override;

    // 0 unchanged, 1 modified.
    int status() const { return m_status; }
    QImage preview() const { return m_preview; }
    // Clears the cached preview; with the flag, an unmodified image
    // becomes modified (statusChanged). contentsChanged in every case.
    void setPreview(const QImage& image, bool markModified);

    // The image's camera profile; read and changed under the image's lock.
    KsCameraProfile& cameraProfile(KsReadLocker& lock);

signals:
    void statusChanged();
    void contentsChanged();

private:
    QImage m_preview;
    int m_status = 0;
    KsCameraProfile m_cameraProfile;
};
