/*
 * Copies and clears the record behind a transform handle. Copying gives the new record tables of
 * its own, while reset() drops what a set-up built and keeps the settings for the next one.
 */
#include "color/KsColorTransformData.h"

#include "color/KsLut1x4.h"
#include "color/KsLut3x1.h"
#include "color/KsLut3x4.h"
#include "color/KsLut4x4.h"

namespace {

template <typename T>
std::unique_ptr<T> deepCopy(const std::unique_ptr<T>& table)
{
    return table ? std::make_unique<T>(*table) : nullptr;
}

} // namespace

KsColorTransformData::KsColorTransformData() : profile(KsColorProfile::nullProfile()) {}

// The base is default-constructed, not copied, so the reference count of the source is not carried
// over to the new record.
KsColorTransformData::KsColorTransformData(const KsColorTransformData& other)
    : KsRefCountBase(),
      pixelFormat(other.pixelFormat),
      hasAlpha(other.hasAlpha),
      dataType(other.dataType),
      profile(other.profile),
      linear(other.linear),
      intent(other.intent),
      blackPointCompensation(other.blackPointCompensation),
      lut1D(deepCopy(other.lut1D)),
      clut3D(deepCopy(other.clut3D)),
      clut4D(deepCopy(other.clut4D)),
      clut3Dto1(deepCopy(other.clut3Dto1)),
      keptTransform(other.keptTransform),
      converter(other.converter),
      displayTable(other.displayTable)
{
}

KsColorTransformData::~KsColorTransformData() = default;

void KsColorTransformData::reset()
{
    lut1D.reset();
    clut3D.reset();
    clut4D.reset();
    clut3Dto1.reset();
    keptTransform.reset();
    converter = nullptr;
    displayTable = false;
}
