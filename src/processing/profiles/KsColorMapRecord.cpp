/*
 * Holds one key colour's values and passes word of a change to the map that owns the record.
 * Setters store the value first and then go through renewOwnerId, which calls the map's touchId; a
 * record without an owner just changes. The width setters also refresh the reciprocal kept beside
 * the width. The tagged form carries the key colour, the enabled flag and the adjustments, but
 * neither the widths nor the owner.
 */
#include "processing/profiles/KsColorMapRecord.h"

#include "io/KsMemoryStream.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "pixel/KsPixelStreaming.h"
#include "pixel/KsRowKernels.h"
#include "processing/profiles/KsColorMap.h"

namespace {

constexpr uint32_t kTypeId = 10035;

} // namespace

KsColorMapRecord::KsColorMapRecord()
    : m_lowerWidthRecip(reciprocal(45.0f))
    , m_upperWidthRecip(reciprocal(45.0f))
{
}

// Delegates so that both width reciprocals get a value; they have no initialiser in the class.
KsColorMapRecord::KsColorMapRecord(const KsPixelLCH& keyColor)
    : KsColorMapRecord()
{
    m_keyColor = keyColor;
}

// The approximate reciprocal refined by one Newton step.
float KsColorMapRecord::reciprocal(float width) { return ksFastReciprocal(width); }

void KsColorMapRecord::renewOwnerId()
{
    if (m_owner)
        m_owner->touchId();
}

void KsColorMapRecord::setKeyColor(const KsPixelLCH& color)
{
    m_keyColor = color;
    renewOwnerId();
}

void KsColorMapRecord::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    renewOwnerId();
}

void KsColorMapRecord::setAffinity(float affinity)
{
    m_affinity = affinity;
    renewOwnerId();
}

void KsColorMapRecord::setHue(float hueShift)
{
    m_hueShift = hueShift;
    renewOwnerId();
}

void KsColorMapRecord::setLightness(float lightness)
{
    m_lightness = lightness;
    renewOwnerId();
}

void KsColorMapRecord::setChroma(float saturation)
{
    m_saturation = saturation;
    renewOwnerId();
}

// With renewId false the width changes while the map's id stays, so a comparison of ids does not
// notice it.
void KsColorMapRecord::setLowerWidth(float width, bool renewId)
{
    m_lowerWidth = width;
    m_lowerWidthRecip = reciprocal(width);
    if (renewId)
        renewOwnerId();
}

void KsColorMapRecord::setUpperWidth(float width, bool renewId)
{
    m_upperWidth = width;
    m_upperWidthRecip = reciprocal(width);
    if (renewId)
        renewOwnerId();
}

void KsColorMapRecord::assignValues(const KsColorMapRecord& other)
{
    // The assignment below copies other's owner too. This record's own is put back before
    // renewOwnerId runs; otherwise the id of other's map would be renewed instead.
    KsColorMap* const owner = m_owner;
    *this = other;
    m_owner = owner;
    renewOwnerId();
}

void KsColorMapRecord::assignValuesKeepEnabled(const KsColorMapRecord& other)
{
    const bool enabled = m_enabled;
    assignValues(other);
    m_enabled = enabled;
}

void KsColorMapRecord::writeTagged(KsByteStream& stream) const
{
    KsTaggedWriter writer(stream, kTypeId, 1);
    KsMemoryStream scratch(64);
    scratch << m_keyColor;
    writer.putObject(1, scratch, false);
    writer.putBool(17, m_enabled);
    writer.putFloat32(4, m_affinity);
    writer.putFloat32(5, m_hueShift);
    writer.putFloat32(9, m_lightness);
    writer.putFloat32(12, m_saturation);
}

// A record read in place inside a map needs setOwner again, or its later setters no longer renew
// the map's id. The widths return to 45, since no tag holds them.
void KsColorMapRecord::readTagged(KsByteStream& stream)
{
    *this = KsColorMapRecord();
    KsTaggedReader reader(stream, kTypeId, QStringLiteral("KsColorMapRecord"));
    while (reader.next()) {
        switch (reader.tag()) {
        case 1: reader.getObject() >> m_keyColor; break;
        case 17: m_enabled = reader.getBool(); break;
        case 4: m_affinity = reader.getFloat32(); break;
        case 5: m_hueShift = reader.getFloat32(); break;
        case 9: m_lightness = reader.getFloat32(); break;
        case 12: m_saturation = reader.getFloat32(); break;
        default: break;
        }
    }
}
