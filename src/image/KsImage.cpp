#include "image/KsImage.h"

KsImage::KsImage() = default;

KsImage::~KsImage() = default;

void KsImage::setPreview(const QImage& image, bool markModified)
{
    (void)image;
    m_preview = QImage();
    if (markModified && m_status == 0) {
        m_status = 1;
        emit statusChanged();
    }
    emit contentsChanged();
}

KsCameraProfile& KsImage::cameraProfile(KsReadLocker& lock)
{
    (void)lock;
    return m_cameraProfile;
}
