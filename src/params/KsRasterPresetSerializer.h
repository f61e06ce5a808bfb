#pragma once

#include "params/KsPresetSerializer.h"

// A serializer that calls two member functions of a raster (or any other
// owner) with the preset's packet and mask. The raster is not owned; the
// raster owns the preset manager that owns this serializer.
template <class Raster>
class KsRasterPresetSerializer : public KsPresetSerializer
{
public:
    using ApplyFunction = void (Raster::*)(const KsXMP& xmp, uint32_t groupMask);
    using SerializeFunction = void (Raster::*)(KsXMP& xmp, uint32_t groupMask);

    KsRasterPresetSerializer(Raster* raster, ApplyFunction apply, SerializeFunction serialize)
        : m_raster(raster), m_apply(apply), m_serialize(serialize)
    {
    }

    void serialize(KsXMP& xmp, uint32_t groupMask) override
    {
        if (m_raster && m_serialize)
            (m_raster->*m_serialize)(xmp, groupMask);
    }
    void apply(const KsXMP& xmp, uint32_t groupMask) override
    {
        if (m_raster && m_apply)
            (m_raster->*m_apply)(xmp, groupMask);
    }

private:
    Raster* m_raster;
    ApplyFunction m_apply;
    SerializeFunction m_serialize;
};
