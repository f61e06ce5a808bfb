#pragma once

#include "core/KsCriticalSection.h"
#include "core/KsRefCountBase.h"
#include "color/KsColorProfile.h"

#include <cstdint>
#include <memory>

class KsColorTransformData;
class KsLut1x4;
class KsLut3x1;
class KsLut3x4;
class KsLut4x4;

// Converts count pixels between the two sides of a transform, reading the
// tables or the kept Little CMS transform of the record it was installed in.
using KsColorConverter = void (*)(const KsColorTransformData& data, const void* src, void* dst, int32_t count);

// The shared record of a KsColorTransform. Handles share it through its
// atomic reference count; a record does not change after its set-up, so
// any number of threads may convert through it. A handle that changes
// anything first takes a copy of its own (the copy constructor).
class KsColorTransformData : public KsRefCountBase
{
public:
    KsColorTransformData();
    // The detach copy: settings, converter and display flag copied, tables
    // deep-copied, the kept Little CMS transform shared, a new lock.
    KsColorTransformData(const KsColorTransformData& other);
    ~KsColorTransformData() override;
    KsColorTransformData& operator=(const KsColorTransformData&) = delete;

    // Releases the tables and the kept transform and uninstalls the
    // converter, so that no converter can run against released tables.
    void reset();

    int32_t pixelFormat = 1;
    bool hasAlpha = false;
    int32_t dataType = 0;
    KsColorProfileRef profile;
    int32_t linear = 0;
    int32_t intent = 0;
    bool blackPointCompensation = true;

    std::unique_ptr<KsLut1x4> lut1D;
    std::unique_ptr<KsLut3x4> clut3D;
    std::unique_ptr<KsLut4x4> clut4D;
    std::unique_ptr<KsLut3x1> clut3Dto1;
    std::shared_ptr<void> keptTransform;
    // Serialises cmsDoTransform on keptTransform through this record.
    mutable KsCriticalSection lock;
    KsColorConverter converter = nullptr;
    // Set by the display set-up, whose table is used through
    // transformViaTable rather than a converter.
    bool displayTable = false;
};
