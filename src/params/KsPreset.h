#pragma once

#include "core/KsRefCountBase.h"
#include "core/KsRefPtr.h"
#include "numerics/KsXMP.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

// One stored preset: its name, a unique id, the kind it belongs to, whether
// it is built in, and its body, the settings as an XMP packet. Presets are
// shared through counted holders; once a preset is in the preset database
// it is not changed any more (a rename or a save makes a new one), so a
// holder can read it on any thread.
class KsPreset : public KsRefCountBase
{
    Q_DECLARE_TR_FUNCTIONS(KsPreset)
public:
    // A new empty preset with a fresh id.
    static KsRefPtr<KsPreset> create();
    // A copy with the same name, id, kind, flag and body.
    KsRefPtr<KsPreset> clone() const;

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString id() const { return m_id; }
    void setId(const QString& id) { m_id = id; }
    // The kind name ("RawImage", ...).
    QString kind() const { return m_kind; }
    void setKind(const QString& kind) { m_kind = kind; }
    bool isBuiltin() const { return m_builtin; }
    void setBuiltin(bool builtin) { m_builtin = builtin; }

    KsXMP& xmp() { return m_xmp; }
    const KsXMP& xmp() const { return m_xmp; }

    // The contents of a preset file: the body with the name, kind and id
    // as the properties "PresetName", "PresetType" and "PresetID" of the
    // program's namespace.
    QByteArray toPacket() const;
    // Takes name, kind, id and body from a preset file's contents; throws
    // KsEx when they are not an XMP packet. The built-in flag is left.
    void fromPacket(const QByteArray& packet);

private:
    KsPreset();

    QString m_name;
    QString m_id;
    QString m_kind;
    bool m_builtin = false;
    KsXMP m_xmp;
};
