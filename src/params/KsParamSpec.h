#pragma once

#include <QList>
#include <QObject>
#include <QString>

class KsXMP;

// Base of every adjustable parameter and of the containers that hold them.
// Every change of a value is signalled with the object that caused it
// (the caller), so that a control or a raster can ignore the echo of its
// own writes. Value kinds add their value, default and alternate default.
class KsParamSpec : public QObject
{
    Q_OBJECT
public:
    // The type code of each kind, given at construction; the editor picks
    // a control by it.
    enum Type {
        ParamSet = 0,
        ParamGroup = 1,
        BoolParam = 2,
        IntParam = 3,
        FloatParam = 4,
        EnumParam = 5,
        TextParam = 6,
        ColorParam = 7,
        ColorListParam = 8,
        NoiseProfileParam = 9,
        ColorMapParam = 10,
        PresetParam = 11,
        CropParam = 12,
        ModeParam = 13,
        DistortionParam = 14,
        SpacerParam = 15,
        ExposureParam = 16
    };

    explicit KsParamSpec(int type);
    ~KsParamSpec() override;

    int type() const { return m_type; }

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString label() const { return m_label; }
    void setLabel(const QString& label) { m_label = label; }
    QString toolTip() const { return m_toolTip; }
    void setToolTip(const QString& toolTip) { m_toolTip = toolTip; }
    QString helpText() const { return m_helpText; }
    void setHelpText(const QString& helpText) { m_helpText = helpText; }

    // Whether the editor hides the parameter's control; not signalled.
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }

    bool isEnabled() const { return m_enabled; }
    // Emits enableStateChanged when the flag changes; a container passes
    // the flag on to its children.
    virtual void setEnabled(bool enabled, void* caller);

    // Switches the setters' paramChanged emission on or off; the switch
    // itself emits nothing. A container passes it on to its children.
    bool isNotify() const { return m_notify; }
    virtual void setNotify(bool on);

    // Appends every value parameter the object holds: a plain parameter
    // itself, a container its members, recursively.
    virtual void collectParams(QList<KsParamSpec*>& params);

    // The value as the property named by name() in the namespace; a
    // container writes and reads its members. Reading leaves a value whose
    // property is absent or unreadable as it is, and brings a value that
    // lies outside the parameter's range or items into it, since presets
    // and sidecars come from outside. The base holds no value.
    virtual void writeXmp(KsXMP& xmp, const char* ns) const;
    virtual void readXmp(const KsXMP& xmp, const char* ns, void* caller);

signals:
    void paramChanged(KsParamSpec* param, void* caller);
    void enableStateChanged(KsParamSpec* param, void* caller);
    void defaultChanged();
    void altStateChanged(KsParamSpec* param, void* caller);

protected:
    // paramChanged(this, caller) while notification is on.
    void notifyChanged(void* caller);

private:
    int m_type;
    QString m_name;
    QString m_label;
    QString m_toolTip;
    QString m_helpText;
    bool m_hidden = false;
    bool m_enabled = true;
    bool m_notify = true;
};
