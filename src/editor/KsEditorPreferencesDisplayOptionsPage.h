/*
 * Declares a preferences page that owns no settings itself: its check boxes hold the edited state
 * between load() and apply(), and the accessors hand out those same boxes.
 */
#pragma once

#include "widgets/KsPreferencesPage.h"

class QCheckBox;

namespace KsEditorPreferences {

// "Display": native resolution on Retina screens and high-DPI scaling.
class DisplayOptionsPage : public KsPreferencesPage
{
    Q_OBJECT

public:
    explicit DisplayOptionsPage(QWidget* parent = nullptr);
    ~DisplayOptionsPage() override;

    QCheckBox* retinaBox() const { return m_retina; }
    QCheckBox* scalingBox() const { return m_scaling; }

public slots:
    void load() override;
    bool apply() override;

private:
    QCheckBox* m_retina;
    QCheckBox* m_scaling;
};

} // namespace KsEditorPreferences
