#include "processing/stages/KsNoiseRaster.h"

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

void KsNoiseRaster::copySettingsGroups(const char* sourceNs, const KsXMP& source, int32_t instance, uint32_t groupMask,
                                       const char* destinationNs, KsXMP& destination)
{
    const GroupCopy copy{sourceNs, source, destinationNs, destination};
    if (instance <= 0) {
        copy.ints({"NRMode", "NRQuality"});
        if (groupMask & 0x200) {
            copy.bools({"NRLumEnabled"});
            copy.ints({"NRLumSmoothing", "NRLumResidStrength"});
        }
        if (groupMask & 0x400)
            copy.ints({"NRChromaStrength", "DefringeStrength"});
    }
    if ((instance < 0 || instance == 1) && (groupMask & 0x800)) {
        copy.ints({"SharpenStrength", "SharpenMasking"});
        copy.floats({"SharpenRadius"});
    }
}

KsNoiseRaster::KsNoiseRaster(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
{
    for (int i = 0; i < 2; ++i)
        paramSets().append(new KsParamSet);
    init(lock);
}

void KsNoiseRaster::calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                KsCalcStatus& status, KsReadLocker& lock)
{
    ksPassThroughCalc(this, level, rect, destination, status, lock);
}

void KsNoiseRaster::requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                              KsReadLocker& lock)
{
    (void)requiredQuality;
    (void)lock;
    ksPassThroughSourceTiles(this, level, rect, list);
}
