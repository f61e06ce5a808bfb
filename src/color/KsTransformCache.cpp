// The two process-wide transform caches of KsColorTransform.

#include "core/KsCriticalSection.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "color/KsColorTransform.h"
#include "color/KsGUIDPair.h"

#include <QCache>
#include <memory>

namespace {

// Each insert below costs 1, so these QCache limits count entries: with 20, the 21st distinct pair
// pushes out the least recently used one.
const int kRgbToRgbEntries = 20;
const int kToProfileEntries = 10;

// A set-up that fails is replaced by the fallback, which is cached under
// the same key: the warning is written once and the set-up is not tried
// again on every call while the entry lives.
struct TransformCaches
{
    QCache<KsGUIDPair, KsColorTransform> rgbToRgb{kRgbToRgbEntries};
    QCache<KsGUID, KsColorTransform> toProfile{kToProfileEntries};
    std::unique_ptr<KsColorTransform> rgbToRgbFallback;
    std::unique_ptr<KsColorTransform> toProfileFallback;
};

// Callers hold ksTransformCacheLock() for as long as they use the returned reference; QCache
// itself does no locking.
TransformCaches& caches()
{
    static TransformCaches shared;
    return shared;
}

// Shared by the real entries and the fallback, so a caller that receives the fallback still gets a
// transform for 8-bit RGB without alpha.
void setUpToProfile(KsColorTransform& transform, const KsColorProfileRef& profile)
{
    transform.setPixelFormat(KsColorTransform::RGB);
    transform.setHasAlpha(false);
    transform.setDataType(KsColorTransform::UInt8);
    transform.setLinear(false);
    transform.setProfile(profile);
    transform.setIntent(0);
    transform.initFromInternal();
}

// Runs the set-up; on any failure logs it and returns the fallback.
template <typename SetUp>
KsColorTransform madeOrFallback(SetUp setUp, const KsColorTransform& fallback)
{
    QString failure;
    try {
        // The set-up works on a local object, so one that throws halfway is dropped and never
        // reaches the cache.
        KsColorTransform made;
        setUp(made);
        return made;
    } catch (const KsEx& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    KsMessageLog::warning(
        KsColorTransform::tr("Color transform not available, using Adobe RGB instead: %1").arg(failure));
    return fallback;
}

} // namespace

// Lies outside the unnamed namespace, so other files can take the same lock. Being a function
// static, it is constructed on first use.
KsCriticalSection& ksTransformCacheLock()
{
    static KsCriticalSection lock;
    return lock;
}

KsColorTransform KsColorTransform::rgbToRgbCached(const KsColorProfileRef& source, const KsColorProfileRef& destination)
{
    KsCriticalSectionLocker hold(ksTransformCacheLock());
    TransformCaches& c = caches();
    // Built outside madeOrFallback, so an exception here reaches the caller; the pointer then
    // stays null and the next call tries again.
    if (!c.rgbToRgbFallback) {
        KsColorTransform fallback;
        fallback.initRgbToRgb(KsColorProfile::adobeRGB(), KsColorProfile::adobeRGB());
        c.rgbToRgbFallback = std::make_unique<KsColorTransform>(fallback);
    }
    // A null reference becomes the null profile, which gives it a GUID to be cached under.
    const KsColorProfileRef src = source ? source : KsColorProfile::nullProfile();
    const KsColorProfileRef dst = destination ? destination : KsColorProfile::nullProfile();
    const KsGUIDPair key{src->guid(), dst->guid()};
    // The cache owns the object and a later insert may delete it, so the caller gets a copy made
    // while the lock is held.
    if (const KsColorTransform* hit = c.rgbToRgb.object(key))
        return *hit;
    const KsColorTransform made =
        madeOrFallback([&](KsColorTransform& t) { t.initRgbToRgb(src, dst); }, *c.rgbToRgbFallback);
    // QCache takes ownership of the new copy; the local one is returned, so nothing depends on the
    // cached pointer after the insert.
    c.rgbToRgb.insert(key, new KsColorTransform(made), 1);
    return made;
}

KsColorTransform KsColorTransform::toProfileCached(const KsColorProfileRef& profile)
{
    KsCriticalSectionLocker hold(ksTransformCacheLock());
    TransformCaches& c = caches();
    if (!c.toProfileFallback) {
        KsColorTransform fallback;
        setUpToProfile(fallback, KsColorProfile::adobeRGB());
        c.toProfileFallback = std::make_unique<KsColorTransform>(fallback);
    }
    const KsColorProfileRef target = profile ? profile : KsColorProfile::nullProfile();
    if (const KsColorTransform* hit = c.toProfile.object(target->guid()))
        return *hit;
    const KsColorTransform made =
        madeOrFallback([&](KsColorTransform& t) { setUpToProfile(t, target); }, *c.toProfileFallback);
    // Also reached with the fallback, which then answers later calls for this GUID until the entry
    // is evicted.
    c.toProfile.insert(target->guid(), new KsColorTransform(made), 1);
    return made;
}
