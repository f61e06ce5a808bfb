#pragma once

#include "image/requests/KsImageRequestBody.h"
#include "image/requests/KsImageRequestHandle.h"
#include "color/KsColorProfile.h"

#include <QImage>
#include <QMetaType>

// Renders the image's top raster at the level for the wanted size through
// the colour transform to a profile into a 32-bit QImage, one tile request
// per tile plus prefetch requests for the missing tiles below; it then
// halves the image down to the size and, when asked, turns it to the
// file's orientation. The render queue's qImageRendered reports it.
class KsImageToQImageRequestBody : public KsImageRequestBody
{
public:
    static constexpr int32_t kKind = 13;

    KsImageToQImageRequestBody();
    ~KsImageToQImageRequestBody() override;

    void setProfile(const KsColorProfileRef& profile) { m_profile = profile; }
    const KsColorProfileRef& profile() const { return m_profile; }
    void setApplyOrientation(bool apply) { m_applyOrientation = apply; }
    bool applyOrientation() const { return m_applyOrientation; }

    void expand(KsWorkRequestList& prerequisites) override;
    bool execute() override;

    // A copy of the result; complete once the request has finished.
    QImage qImage() const { return m_result; }

private:
    void orient();

    QImage m_result;
    KsColorProfileRef m_profile;
    bool m_applyOrientation = true;
};

using KsImageToQImageRequest = KsImageRequestHandle<KsImageToQImageRequestBody>;
Q_DECLARE_METATYPE(KsImageToQImageRequest)
