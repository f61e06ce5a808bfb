/*
 * Converts a preset between its fields and a single XMP packet. The three identity properties
 * exist only in the packet: toPacket adds them to a copy of the body, and fromPacket takes them
 * out again.
 */
#include "params/KsPreset.h"

#include "numerics/KsXmpToolkit.h"

#include <QUuid>

namespace {

const char* const NameProperty = "PresetName";
const char* const KindProperty = "PresetType";
const char* const IdProperty = "PresetID";

QString takeString(KsXMP& xmp, const char* property)
{
    QString value;
    xmp.getString(kXmpNsSv, property, value);
    xmp.deleteProperty(kXmpNsSv, property);
    return value;
}

} // namespace

KsPreset::KsPreset() : m_id(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

KsRefPtr<KsPreset> KsPreset::create()
{
    return KsRefPtr<KsPreset>(new KsPreset);
}

KsRefPtr<KsPreset> KsPreset::clone() const
{
    KsRefPtr<KsPreset> copy = create();
    copy->m_name = m_name;
    // Replaces the fresh id that create() has just given the copy.
    copy->m_id = m_id;
    copy->m_kind = m_kind;
    copy->m_builtin = m_builtin;
    copy->m_xmp.assign(m_xmp);
    return copy;
}

QByteArray KsPreset::toPacket() const
{
    KsXMP packet;
    packet.assign(m_xmp);
    packet.setString(kXmpNsSv, NameProperty, m_name);
    packet.setString(kXmpNsSv, KindProperty, m_kind);
    packet.setString(kXmpNsSv, IdProperty, m_id);
    return packet.serialize(true);
}

void KsPreset::fromPacket(const QByteArray& packet)
{
    // Parsing into a local means that a throw leaves the preset as it was.
    KsXMP body;
    body.parse(packet);
    m_name = takeString(body, NameProperty);
    m_kind = takeString(body, KindProperty);
    const QString id = takeString(body, IdProperty);
    // A packet without an id keeps the one made at construction.
    if (!id.isEmpty())
        m_id = id;
    m_xmp.assign(body);
}
