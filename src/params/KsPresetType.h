#pragma once

#include <QCoreApplication>
#include <QString>

// One preset kind: the kind name stored in preset files, a short name and
// the file extension of its preset files.
class KsPresetType
{
public:
    KsPresetType() = default;
    KsPresetType(const QString& kind, const QString& shortName, const QString& extension)
        : m_kind(kind), m_shortName(shortName), m_extension(extension)
    {
    }

    QString kind() const { return m_kind; }
    QString shortName() const { return m_shortName; }
    QString extension() const { return m_extension; }
    bool operator==(const KsPresetType& o) const { return m_kind == o.m_kind; }
    bool operator!=(const KsPresetType& o) const { return m_kind != o.m_kind; }

private:
    QString m_kind;
    QString m_shortName;
    QString m_extension;
};

// The kinds of whole-image presets.
extern const KsPresetType ksRawPresetKind;
extern const KsPresetType ksNonRawPresetKind;

// The translated names under which the image manager keeps an image's
// saved settings, without and with the crop.
QString ksLastSavedSettingsName();
QString ksLastSavedWithCropName();
