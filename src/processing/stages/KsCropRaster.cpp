#include "processing/stages/KsCropRaster.h"

#include "numerics/KsXMP.h"
#include "params/KsParamSet.h"
#include "raster/KsPassThrough.h"

#include <QString>

#include <initializer_list>

namespace {

// Copies each named property of one type that the source holds.
struct GroupCopy
{
    const char* sourceNs;
    const KsXMP& source;
    const char* destinationNs;
    KsXMP& destination;

    void ints(std::initializer_list<const char*> names) const
    {
        for (const char* name : names) {
            int v = 0;
            if (source.getInt(sourceNs, name, v))
                destination.setInt(destinationNs, name, v);
        }
    }
    void floats(std::initializer_list<const char*> names) const
    {
        for (const char* name : names) {
            double v = 0.0;
            if (source.getFloat(sourceNs, name, v))
                destination.setFloat(destinationNs, name, v);
        }
    }
    void bools(std::initializer_list<const char*> names) const
    {
        for (const char* name : names) {
            bool v = false;
            if (source.getBool(sourceNs, name, v))
                destination.setBool(destinationNs, name, v);
        }
    }
    void strings(std::initializer_list<const char*> names) const
    {
        for (const char* name : names) {
            QString v;
            if (source.getString(sourceNs, name, v))
                destination.setString(destinationNs, name, v);
        }
    }
};

} // namespace

void KsCropRaster::copySettingsGroups(const char* sourceNs, const KsXMP& source, int32_t instance, uint32_t groupMask,
                                      const char* destinationNs, KsXMP& destination)
{
    const GroupCopy copy{sourceNs, source, destinationNs, destination};
    copy.bools({"Resample"});
    if (instance <= 0 && (groupMask & 0x4000)) {
        copy.ints({"VigMode"});
        copy.floats({"VigR1", "VigR2", "VigCornerFalloff"});
    }
    if (instance < 0 || instance == 1) {
        if (groupMask & 0x8000) {
            copy.ints({"DistortionMode"});
            copy.floats({"FisheyeDistortion", "Distortion1", "Distortion2"});
        }
        if (groupMask & 0x10000)
            copy.floats({"HorizPerspective", "VertPerspective"});
        if (groupMask & 0x20000)
            copy.floats({"Rotation"});
    }
    if ((instance < 0 || instance == 2) && (groupMask & 0x40000)) {
        copy.strings({"CropRect"});
        copy.ints({"CropMode", "CropModeWidth", "CropModeHeight"});
    }
}

KsCropRaster::KsCropRaster(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
{
    for (int i = 0; i < 3; ++i)
        paramSets().append(new KsParamSet);
    init(lock);
}

void KsCropRaster::calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                KsCalcStatus& status, KsReadLocker& lock)
{
    ksPassThroughCalc(this, level, rect, destination, status, lock);
}

void KsCropRaster::requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                              KsReadLocker& lock)
{
    (void)requiredQuality;
    (void)lock;
    ksPassThroughSourceTiles(this, level, rect, list);
}
