/*
 * Keeps the patches of a chart together with the values fitted to them, and stores both as one
 * tagged object. resetSamples puts the patches back to their starting state; markClipped and
 * countSimilar then set the flags and counts that fitExposure uses to choose and weight its rows.
 * fitExposure both records the exposure and rescales the patch targets, so its result depends on
 * the state the targets are in. The sample lists hold pointers into the patch vector rather than
 * copies.
 */
#include "processing/profiles/KsProfileDataSet.h"

#include "core/KsEx.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "numerics/KsRegress.h"
#include "pixel/KsColorDifference.h"

#include <algorithm>
#include <memory>


namespace {

constexpr uint32_t kTypeId = 10020;
// The smallest patch record: its header alone (data that ends at an item
// boundary ends an object).
constexpr int64_t kMinPatchBytes = 4;

// Apart from the first, the values follow from position, and they are stored in files. A new tag
// belongs at the end, because inserting one would renumber those after it.
enum Tag
{
    SourceNameTag = 1,
    ChartNameTag,
    ExposureTag,
    FalloffHorizontalTag,
    FalloffVerticalTag,
    FalloffRadialTag,
    GlareTag,
    ClipRedTag,
    ClipGreenTag,
    ClipBlueTag,
    PatchesTag,
    G0Adj1Tag,
    G0Adj2Tag,
    RawClipRedTag,
    RawClipGreenTag,
    RawClipBlueTag,
};


// The list and count methods share this filter, so that a count agrees with the length of the
// matching list. Disabled, excluded and flat-field patches are dropped whatever the two flags say.
bool isSelected(const KsColorSample& s, bool includeClipped, bool includeGloss)
{
    return s.isEnabled() && !s.isExcluded() && !s.isFlatField() && (includeClipped || !s.isClipped())
           && (includeGloss || !s.isGloss());
}

bool isNeutralSelected(const KsColorSample& s, bool includeGloss)
{
    return isSelected(s, false, includeGloss) && s.isNeutral();
}

} // namespace

KsProfileDataSet::KsProfileDataSet() = default;

void KsProfileDataSet::clear()
{
    *this = KsProfileDataSet();
}

// Returns the fitted values to neutral, but not the targets that fitExposure has scaled; those
// need resetSamples. The G0 adjustment and the raw clip levels are kept.
void KsProfileDataSet::resetFits()
{
    m_exposure = 1.0f;
    setFalloff(0.0f, 0.0f, 0.0f);
    m_glare = 0.0f;
    setClipPoint(256.0f, 256.0f, 256.0f);
}

// Must run before markClipped and countSimilar, because it overwrites the results of both.
void KsProfileDataSet::resetSamples()
{
    for (KsColorSample& s : m_patches) {
        s.resetTarget();
        // An unmeasured patch starts out as clipped, which keeps it out of selections that leave
        // clipped patches out.
        s.setClipped(s.isUnmeasured());
        s.setSimilarCount(1);
        s.setGlareRejected(false);
    }
}

void KsProfileDataSet::countSimilar(float threshold)
{
    // Every count is reset first, so patches skipped below hold 1 and not a stale number.
    for (KsColorSample& s : m_patches)
        s.setSimilarCount(1);
    const int n = m_patches.size();
    for (int i = 0; i < n; ++i) {
        KsColorSample& p = m_patches[i];
        if (!p.isUsable() || p.isFlatField())
            continue;
        // The count includes the patch itself, so it is at least 1 and can be divided by. It looks
        // at pairs, not groups: if A is close to B and B to C, but A not to C, the counts are 2, 3
        // and 2.
        int count = 1;
        for (int j = 0; j < n; ++j) {
            const KsColorSample& q = m_patches.at(j);
            // Glossy patches are compared only with glossy ones, and the others only among
            // themselves.
            if (j == i || !q.isUsable() || q.isFlatField() || q.isGloss() != p.isGloss())
                continue;
            if (ksDeltaE2000(p.referenceLab(), q.referenceLab()) <= threshold)
                ++count;
        }
        p.setSimilarCount(count);
    }
}

void KsProfileDataSet::markClipped(float red, float green, float blue)
{
    for (KsColorSample& s : m_patches) {
        const KsPixel& m = s.measured();
        // One component at its limit is enough, and equality counts: with limits of 250, a red of
        // exactly 250 marks the patch. The flag is worked out afresh, so a call with higher limits
        // can also unmark patches.
        s.setClipped(s.isUnmeasured() || m.r >= red || m.g >= green || m.b >= blue);
    }
}

KsPixel KsProfileDataSet::maxMeasured() const
{
    if (m_patches.isEmpty())
        return KsPixel(0.0f, 0.0f, 0.0f, 0.0f);
    // Starting from a real patch instead of zero keeps the result right when all values are
    // negative. The maximum is taken per component, so it may combine several patches, and no
    // patch is filtered out.
    KsPixel top = m_patches.first().measured();
    for (const KsColorSample& s : m_patches) {
        const KsPixel& m = s.measured();
        top = KsPixel(std::max(top.r, m.r), std::max(top.g, m.g), std::max(top.b, m.b), std::max(top.a, m.a));
    }
    return top;
}

// The pointers lead into m_patches and let the caller change the patches in place. They must not
// be used after clear, read or anything else that replaces or reallocates the vector.
QList<KsColorSample*> KsProfileDataSet::usableSamples(bool includeClipped, bool includeGloss)
{
    QList<KsColorSample*> out;
    for (KsColorSample& s : m_patches)
        if (isSelected(s, includeClipped, includeGloss))
            out.append(&s);
    return out;
}

int KsProfileDataSet::countUsableSamples(bool includeClipped, bool includeGloss) const
{
    return int(std::count_if(m_patches.cbegin(), m_patches.cend(), [=](const KsColorSample& s) {
        return isSelected(s, includeClipped, includeGloss);
    }));
}

QList<KsColorSample*> KsProfileDataSet::neutralSamples(bool includeGloss)
{
    QList<KsColorSample*> out;
    for (KsColorSample& s : m_patches)
        if (isNeutralSelected(s, includeGloss))
            out.append(&s);
    return out;
}

int KsProfileDataSet::countNeutralSamples(bool includeGloss) const
{
    return int(std::count_if(m_patches.cbegin(), m_patches.cend(),
                             [=](const KsColorSample& s) { return isNeutralSelected(s, includeGloss); }));
}

// Only the flat-field flag decides here, so disabled or excluded patches are returned too.
QList<KsColorSample*> KsProfileDataSet::flatFieldSamples()
{
    QList<KsColorSample*> out;
    for (KsColorSample& s : m_patches)
        if (s.isFlatField())
            out.append(&s);
    return out;
}

int KsProfileDataSet::countFlatFieldSamples() const
{
    return int(std::count_if(m_patches.cbegin(), m_patches.cend(),
                             [](const KsColorSample& s) { return s.isFlatField(); }));
}

// The patch is chosen by its reference lightness, but its measured colour is returned. Clipped and
// disabled patches take part. On equal lightness the earlier patch wins, and a zero pixel means
// that none qualified.
KsPixel KsProfileDataSet::darkestMeasured() const
{
    const KsColorSample* best = nullptr;
    for (const KsColorSample& s : m_patches) {
        const float l = s.referenceLab().L;
        if (!s.isFlatField() && !s.isUnmeasured() && l < 100.0f && (!best || l < best->referenceLab().L))
            best = &s;
    }
    return best ? best->measured() : KsPixel(0.0f, 0.0f, 0.0f, 0.0f);
}

KsPixel KsProfileDataSet::brightestMeasured() const
{
    const KsColorSample* best = nullptr;
    for (const KsColorSample& s : m_patches) {
        const float l = s.referenceLab().L;
        // The bound mirrors the one in darkestMeasured: a reference lightness of 0 or less cannot
        // win here, just as 100 or more cannot win there.
        if (!s.isFlatField() && !s.isUnmeasured() && l > 0.0f && (!best || l > best->referenceLab().L))
            best = &s;
    }
    return best ? best->measured() : KsPixel(0.0f, 0.0f, 0.0f, 0.0f);
}

void KsProfileDataSet::setG0Adjust(float gain, float offset)
{
    m_g0Adj1 = gain;
    m_g0Adj2 = offset;
}

void KsProfileDataSet::setRawClipLevels(float red, float green, float blue)
{
    m_rawClipLevels[0] = red;
    m_rawClipLevels[1] = green;
    m_rawClipLevels[2] = blue;
}

void KsProfileDataSet::setFalloff(float horizontal, float vertical, float radial)
{
    m_falloffHorizontal = horizontal;
    m_falloffVertical = vertical;
    m_falloffRadial = radial;
}

void KsProfileDataSet::setClipPoint(float red, float green, float blue)
{
    m_clipPoint[0] = red;
    m_clipPoint[1] = green;
    m_clipPoint[2] = blue;
}

void KsProfileDataSet::write(KsByteStream& stream) const
{
    // The patches are serialised to a scratch stream, count first, to be embedded as a single
    // object. That object goes out last although its tag is 11; read dispatches on the tag and
    // does not depend on the order.
    KsMemoryStream nested;
    nested.putUInt32(uint32_t(m_patches.size()));
    for (const KsColorSample& s : m_patches)
        s.write(nested);
    KsTaggedWriter writer(stream, kTypeId, 1);
    writer.putString(SourceNameTag, m_sourceName);
    writer.putString(ChartNameTag, m_chartName);
    writer.putFloat32(ExposureTag, m_exposure);
    writer.putFloat32(FalloffHorizontalTag, m_falloffHorizontal);
    writer.putFloat32(FalloffVerticalTag, m_falloffVertical);
    writer.putFloat32(FalloffRadialTag, m_falloffRadial);
    writer.putFloat32(GlareTag, m_glare);
    writer.putFloat32(ClipRedTag, m_clipPoint[0]);
    writer.putFloat32(ClipGreenTag, m_clipPoint[1]);
    writer.putFloat32(ClipBlueTag, m_clipPoint[2]);
    writer.putFloat32(G0Adj1Tag, m_g0Adj1);
    writer.putFloat32(G0Adj2Tag, m_g0Adj2);
    writer.putFloat32(RawClipRedTag, m_rawClipLevels[0]);
    writer.putFloat32(RawClipGreenTag, m_rawClipLevels[1]);
    writer.putFloat32(RawClipBlueTag, m_rawClipLevels[2]);
    writer.putObject(PatchesTag, nested, false);
}

void KsProfileDataSet::read(KsByteStream& stream)
{
    // The reader is built before the set is cleared, so if its construction throws, the present
    // contents survive. A throw later on leaves a partly filled set.
    KsTaggedReader reader(stream, kTypeId, QStringLiteral("KsProfileDataSet"));
    clear();
    while (reader.next()) {
        switch (reader.tag()) {
        case SourceNameTag: m_sourceName = reader.getString(); break;
        case ChartNameTag: m_chartName = reader.getString(); break;
        case ExposureTag: m_exposure = reader.getFloat32(); break;
        case FalloffHorizontalTag: m_falloffHorizontal = reader.getFloat32(); break;
        case FalloffVerticalTag: m_falloffVertical = reader.getFloat32(); break;
        case FalloffRadialTag: m_falloffRadial = reader.getFloat32(); break;
        case GlareTag: m_glare = reader.getFloat32(); break;
        case ClipRedTag: m_clipPoint[0] = reader.getFloat32(); break;
        case ClipGreenTag: m_clipPoint[1] = reader.getFloat32(); break;
        case ClipBlueTag: m_clipPoint[2] = reader.getFloat32(); break;
        case G0Adj1Tag: m_g0Adj1 = reader.getFloat32(); break;
        case G0Adj2Tag: m_g0Adj2 = reader.getFloat32(); break;
        case RawClipRedTag: m_rawClipLevels[0] = reader.getFloat32(); break;
        case RawClipGreenTag: m_rawClipLevels[1] = reader.getFloat32(); break;
        case RawClipBlueTag: m_rawClipLevels[2] = reader.getFloat32(); break;
        case PatchesTag: readPatches(reader.getObject()); break;
        default: break;
        }
    }
}

// The count comes from the file: it is checked against the bytes of the
// nested object and the limit before the vector grows.
void KsProfileDataSet::readPatches(KsByteStream& nested)
{
    const int64_t size = nested.size();
    // A stored count of 2^31 or more reads as negative and is refused. With 4 bytes as the least
    // per patch, 50 patches need 200 bytes after the count.
    const int32_t count = nested.getInt32();
    const int64_t left = size - nested.tell();
    if (count < 0 || count > kMaxPatches || int64_t(count) * kMinPatchBytes > left)
        throw KsEx(QStringLiteral("KsProfileDataSet::read: Invalid patch count %1").arg(count));
    // Reading into a local vector keeps m_patches unchanged if one of the records throws.
    QVector<KsColorSample> patches(count);
    for (KsColorSample& s : patches)
        s.read(nested);
    m_patches = patches;
}

// Fits measured = exposure * target + offset over the unclipped, non-gloss patches. Without such
// patches the exposure and the targets stay as they are. A second call fits the targets already
// scaled by the first, so call resetSamples before fitting anew, then mark clipping and count
// similar patches again.
void KsProfileDataSet::fitExposure(const float whiteBalance[3])
{
    const QList<KsColorSample*> rows = usableSamples(false, false);
    if (rows.isEmpty())
        return;
    KsRegress fit(2, 1, rows.size());
    fit.setErrorFunc(std::make_unique<KsRegress::AbsErrorFunc>());
    for (const KsColorSample* s : rows) {
        const float t = s->target().average();
        // The weight falls as the target rises, so bright patches do not drown out dark ones, and
        // the floor of 1e-5 keeps the division finite. Dividing by the similar count stops a set
        // of near-equal patches from dominating: a target of 64 with count 2 weighs 256 / 64 / 2 =
        // 2, the same as a target of 128 with count 1.
        fit.addRow();
        *fit.x(0) = t;
        *fit.x(1) = 1.0f;
        *fit.y(0) = ksBalancedMean(s->linearized(), whiteBalance);
        *fit.weight() = 256.0f / std::max(t, 1e-5f) / float(s->similarCount());
    }
    fit.fit();
    // Only the slope is kept. The offset takes up a constant shift in the measurements that would
    // otherwise tilt the slope, and is then dropped.
    m_exposure = fit.coefficients()[0];
    // Clipped and glossy patches had no part in the fit but are scaled as well, so that all
    // targets outside the flat field stay on one scale.
    for (KsColorSample& s : m_patches)
        if (!s.isFlatField())
            s.setTargetMean(s.target().average() * m_exposure);
}

float ksBalancedMean(const KsPixel& p, const float whiteBalance[3])
{
    // The sum is divided by 3, not by the sum of the factors, so their overall size carries
    // through. Pixel (50, 100, 80) with factors (2, 1, 1.25) gives 100, and doubling all the
    // factors gives 200.
    return (p.r * whiteBalance[0] + p.g * whiteBalance[1] + p.b * whiteBalance[2]) / 3.0f;
}
