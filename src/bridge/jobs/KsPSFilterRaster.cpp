/*
 * Hands each block request to the image's filter job, which is looked up once, at construction. A
 * block ends with quality 0 both when there is no such job and when the job's fetch fails.
 */
#include "bridge/jobs/KsPSFilterRaster.h"

#include "bridge/jobs/KsPSFilterJob.h"
#include "core/KsMessageLog.h"
#include "image/document/KsImage.h"
#include "pixel/KsChunkyData.h"
#include "raster/KsCalcStatus.h"

KsPSFilterRaster::KsPSFilterRaster(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
{
    // The cast gives null for a session of another type, which is then treated like no job at all.
    if (KsImage* owner = this->image())
        m_job = dynamic_cast<KsPSFilterJob*>(owner->filterJob());
    setUncached(false);
    init(lock);
}

KsPSFilterRaster::~KsPSFilterRaster() = default;

void KsPSFilterRaster::calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                            KsCalcStatus& status, KsReadLocker&)
{
    if (!m_job) {
        destination->fill(KsPixel{128.0f, 128.0f, 128.0f, 256.0f});
        status.quality = 0;
        return;
    }
    if (m_job->fetchPixels(level, rect, destination))
        return;
    status.quality = 0;
    // Once the connection is gone a failed block is expected, so only failures on a live
    // connection are logged.
    if (m_job->isConnected())
        KsMessageLog::warning(QStringLiteral("Error while fetching data from Photoshop: l = %1, r = %2 %3 %4 %5")
                                  .arg(level)
                                  .arg(rect.left)
                                  .arg(rect.top)
                                  .arg(rect.right)
                                  .arg(rect.bottom));
}
