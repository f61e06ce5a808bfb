/*
 * Keeps a chart patch's derived values in step with their sources and stores the patch as a tagged
 * object. A new reference flows into the target and its Lab through resetTarget, setTarget and
 * updateTargetLab; a new rectangle flows into the polygon and from there into centroid, inner
 * polygon and bounds. read puts colours straight into the fields but sends shapes through their
 * setters, as the derived shapes are not stored. ksMarkClippedSamples adds clipped marks over a
 * whole set of samples.
 */
#include "processing/profiles/KsColorSample.h"

#include "io/KsMemoryStream.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "pixel/KsPixelStreaming.h"
#include "pixel/KsWhitePoint.h"

#include <cmath>

namespace {

constexpr uint32_t kTypeId = 10016;

// These values are part of the stored form, from 1 for the name to 10 for the offset. A new tag
// goes at the end, because inserting one would renumber those after it.
enum Tag
{
    NameTag = 1,
    MeasuredTag,
    LinearizedTag,
    ReferenceTag,
    TargetTag,
    SimilarTag,
    FlagsTag,
    RectTag,
    PolygonTag,
    OffsetTag,
};

constexpr uint32_t FlatFieldBit = 1u << 0;
constexpr uint32_t GlossBit = 1u << 1;
constexpr uint32_t EnabledBit = 1u << 2;
constexpr uint32_t ExcludedBit = 1u << 3;
constexpr uint32_t NeutralBit = 1u << 4;
constexpr uint32_t ClippedBit = 1u << 5;
constexpr uint32_t GlareRejectedBit = 1u << 6;
constexpr uint32_t NotInSensorSetBit = 1u << 7;

template <typename A, typename B>
void putPair(KsTaggedWriter& writer, int tag, const A& a, const B& b, KsMemoryStream& scratch)
{
    scratch.clear();
    scratch << a << b;
    writer.putObject(tag, scratch, false);
}

template <typename A>
void putOne(KsTaggedWriter& writer, int tag, const A& a, KsMemoryStream& scratch)
{
    scratch.clear();
    scratch << a;
    writer.putObject(tag, scratch, false);
}

} // namespace

KsColorSample::KsColorSample() = default;

void KsColorSample::setMeasured(const KsPixel& p)
{
    m_measured = p;
    m_linearized = p;
    // Has to follow the assignment of m_measured, which isUnmeasured looks at. An earlier clipped
    // mark is replaced: (5, 0, 3) leaves the sample unclipped, (5, -1, 3) clipped.
    m_clipped = isUnmeasured();
}

float KsColorSample::setReferenceLab(const KsPixelLab& lab)
{
    m_referenceLab = lab;
    m_referenceRgb = lab.toPixel();
    m_referenceRgb.a = 256.0f;
    // The bounds are strict: a* 1.4 with b* -2.4 is neutral, a* 1.5 is not.
    m_neutral = std::fabs(lab.a) < 1.5f && std::fabs(lab.b) < 2.5f;
    return resetTarget();
}

float KsColorSample::setReferenceXYZ(const KsPixel& xyz)
{
    return setReferenceLab(ksXYZToLab(KsPixelXYZ(xyz.r, xyz.g, xyz.b), whitePointD50()));
}

void KsColorSample::updateTargetLab()
{
    m_targetLab = m_target.toLab();
}

float KsColorSample::setTarget(const KsPixel& p)
{
    m_target = p;
    updateTargetLab();
    return m_targetLab.L;
}

float KsColorSample::setTargetMean(float m)
{
    return setTarget(m_target.scaledToMean(m));
}

float KsColorSample::resetTarget()
{
    return setTarget(m_referenceRgb);
}

void KsColorSample::setRect(const KsRectF& r)
{
    m_rect = r;
    setPolygon(KsPolygon(r));
}

void KsColorSample::setPolygon(const KsPolygon& p)
{
    m_polygon = p;
    m_centroid = p.centroid();
    m_innerPolygon = p.scaledAboutCentroid(0.5f);
    m_bounds = p.boundingRect();
}

void KsColorSample::setOffset(float dx, float dy)
{
    m_offset[0] = dx;
    m_offset[1] = dy;
}

float KsColorSample::offsetLength() const
{
    return std::sqrt(m_offset[0] * m_offset[0] + m_offset[1] * m_offset[1]);
}

void KsColorSample::setGlareRejected(bool on)
{
    m_glareRejected = on;
    if (on)
        m_enabled = false;
}

// Excluded and clipped stay as they are, so isUsable may still be false afterwards.
void KsColorSample::resetState()
{
    m_enabled = true;
    m_glareRejected = false;
}

uint32_t KsColorSample::flags() const
{
    uint32_t bits = 0;
    bits |= m_flatField ? FlatFieldBit : 0u;
    bits |= m_gloss ? GlossBit : 0u;
    bits |= m_enabled ? EnabledBit : 0u;
    bits |= m_excluded ? ExcludedBit : 0u;
    bits |= m_neutral ? NeutralBit : 0u;
    bits |= m_clipped ? ClippedBit : 0u;
    bits |= m_glareRejected ? GlareRejectedBit : 0u;
    // Stored inverted, so a word without this bit reads back as in the sensor set, which is also
    // the field's default.
    bits |= m_inSensorSet ? 0u : NotInSensorSetBit;
    return bits;
}

void KsColorSample::setFlags(uint32_t bits)
{
    m_flatField = bits & FlatFieldBit;
    m_gloss = bits & GlossBit;
    m_enabled = bits & EnabledBit;
    m_excluded = bits & ExcludedBit;
    m_neutral = bits & NeutralBit;
    m_clipped = bits & ClippedBit;
    m_glareRejected = bits & GlareRejectedBit;
    m_inSensorSet = !(bits & NotInSensorSetBit);
}

void KsColorSample::write(KsByteStream& stream) const
{
    // Shared by the nested objects below; putOne and putPair clear it before each use.
    KsMemoryStream scratch;
    KsTaggedWriter writer(stream, kTypeId, 1);
    writer.putString(NameTag, m_name);
    putOne(writer, MeasuredTag, m_measured, scratch);
    putOne(writer, LinearizedTag, m_linearized, scratch);
    putPair(writer, ReferenceTag, m_referenceLab, m_referenceRgb, scratch);
    putPair(writer, TargetTag, m_target, m_targetLab, scratch);
    writer.putInt32(SimilarTag, m_similarCount);
    writer.putUInt32(FlagsTag, flags());
    putOne(writer, RectTag, m_rect, scratch);
    putOne(writer, PolygonTag, m_polygon, scratch);
    writer.putFloat32Array(OffsetTag, m_offset, 2);
}

void KsColorSample::read(KsByteStream& stream)
{
    KsTaggedReader reader(stream, kTypeId, QStringLiteral("KsColorSample"));
    m_spectrum.clear();
    while (reader.next()) {
        switch (reader.tag()) {
        case NameTag: m_name = reader.getString(); break;
        case MeasuredTag: reader.getObject() >> m_measured; break;
        case LinearizedTag: reader.getObject() >> m_linearized; break;
        // Bypasses setReferenceLab, which would reset the target and work out the neutral flag
        // again; both are stored under tags of their own.
        case ReferenceTag: reader.getObject() >> m_referenceLab >> m_referenceRgb; break;
        case TargetTag: reader.getObject() >> m_target >> m_targetLab; break;
        case SimilarTag: m_similarCount = reader.getInt32(); break;
        case FlagsTag: setFlags(reader.getUInt32()); break;
        case RectTag: {
            KsRectF r;
            reader.getObject() >> r;
            // setRect also replaces the polygon, so the polygon's tag has to come after this one,
            // as write places it. In the other order a polygon that differs from the rectangle
            // would be lost.
            setRect(r);
            break;
        }
        case PolygonTag: {
            KsPolygon p;
            reader.getObject() >> p;
            setPolygon(p);
            break;
        }
        case OffsetTag: reader.getFloat32Array(m_offset, 2); break;
        default: break;
        }
    }
}

void ksMarkClippedSamples(QVector<KsColorSample>& samples, const float levels[3])
{
    for (KsColorSample& s : samples) {
        const KsPixel& m = s.measured();
        // Reaching the level in one channel is enough: with levels of 100, a red of 100 marks the
        // sample and 99.5 does not. Marks are only added here, so one made by setMeasured
        // survives.
        if (m.r >= levels[0] || m.g >= levels[1] || m.b >= levels[2])
            s.setClipped(true);
    }
}
