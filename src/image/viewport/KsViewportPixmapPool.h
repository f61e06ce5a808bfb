#pragma once

#include "core/KsPool.h"

#include <QImage>

// The process-wide pool of the viewport's scratch images: 520 x 520 pixels
// of 32-bit RGB, one tile of up to 512 device pixels plus the margin that
// interpolation reads. Made on first use and registered with the clean-up
// registry.
class KsViewportPixmapPool : public KsPool<QImage>
{
public:
    static constexpr int kSize = 520;

    static KsViewportPixmapPool* instance();

protected:
    QImage* create() override;

private:
    KsViewportPixmapPool();
};
