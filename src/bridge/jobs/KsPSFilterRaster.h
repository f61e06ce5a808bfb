#pragma once

#include "raster/KsRaster.h"

class KsPSFilterJob;

// The source raster of an image sent by the Photoshop filter plug-in: its
// tiles are fetched from the plug-in level by level through the image's
// filter job and converted into the pipeline's samples. A block that
// could not be fetched is computed at the lowest quality, so that the
// tile cache does not keep it and the next render asks again.
class KsPSFilterRaster : public KsRaster
{
    Q_OBJECT

public:
    KsPSFilterRaster(KsImageCore* image, KsReadLocker& lock);
    ~KsPSFilterRaster() override;

    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override;

private:
    KsPSFilterJob* m_job = nullptr;
};
