#pragma once

#include "widgets/KsPreferencesPage.h"

#include <QList>

class KsRadioButton;
class QButtonGroup;
class QCheckBox;

namespace KsEditorPreferences {

// "General": the module shown at start, where the browser starts, when the
// editor switches to the browser after its last image closes, and
// mouse-wheel zoom.
class MiscPage : public KsPreferencesPage
{
    Q_OBJECT

public:
    explicit MiscPage(QWidget* parent = nullptr);
    ~MiscPage() override;

    // "editor/browser_switch_policy" (default 2); a stored value outside
    // 0 to 3 reads as 3, "Never".
    static int storedSwitchPolicy();

    KsRadioButton* launchRadio(int module) const { return m_launch[module]; }
    KsRadioButton* browserStartRadio(int start) const { return m_browserStart[start]; }
    KsRadioButton* switchPolicyRadio(int policy) const { return m_switchPolicy[policy]; }
    QCheckBox* mouseZoomBox() const { return m_mouseZoom; }

public slots:
    void load() override;
    bool apply() override;

private:
    void addRadioSet(const QString& caption, const QList<KsRadioButton*>& radios, QButtonGroup* group);

    KsRadioButton* m_launch[2];
    KsRadioButton* m_browserStart[2];
    KsRadioButton* m_switchPolicy[4];
    QButtonGroup* m_launchGroup;
    QButtonGroup* m_browserStartGroup;
    QButtonGroup* m_switchPolicyGroup;
    QCheckBox* m_mouseZoom;
};

} // namespace KsEditorPreferences
