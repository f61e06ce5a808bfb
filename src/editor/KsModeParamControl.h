#pragma once

#include "widgets/KsComboControl.h"
#include "widgets/KsTintedIcon.h"

#include <QColor>

class KsBusyIndicator;
class KsModeParam;
class KsParamSpec;
class KsPushButton;

// The row of a trained-preset section's mode: the modes in a combo box
// (moving the highlight through the open list applies each mode at once),
// the quality indicator of the last trained-store lookup, which opens the
// training samples, a busy indicator with the wait cursor while the stage
// works, "Train.." and the popup commands to reset, export, import and
// copy the trained data. Every command only makes the parameter ask its
// stage. GUI thread; the parameter's signals arrive queued.
class KsModeParamControl : public KsComboControl
{
    Q_OBJECT

public:
    KsModeParamControl(KsModeParam* param, QWidget* parent = nullptr);
    ~KsModeParamControl() override;

    KsModeParam* param() const { return m_param; }
    KsPushButton* trainButton() const { return m_trainButton; }
    KsPushButton* qualityButton() const { return m_qualityButton; }
    KsBusyIndicator* busyIndicator() const { return m_busyIndicator; }
    // The colour the quality indicator is shown in.
    QColor qualityColor() const { return m_qualityColor; }
    int cursorCount() const { return m_cursorCount; }

    // Refills the combo box with the parameter's modes.
    void loadItems();

    // The indicator's colour for a quality: green, yellow, red, else the
    // style's text colour.
    static QColor qualityColorOf(int quality);

private slots:
    void paramChanged(KsParamSpec* param, void* caller);
    void controlChanged(KsComboControl* control, int index);
    void matchQualityChanged();
    void onBusy();
    void onIdle();
    void tick();

private:
    void updateTrainButton();

    KsModeParam* m_param;
    KsPushButton* m_trainButton = nullptr;
    KsPushButton* m_qualityButton = nullptr;
    KsTintedIcon m_qualityIcon;
    KsBusyIndicator* m_busyIndicator = nullptr;
    int m_cursorCount = 0;
    QColor m_qualityColor;
};
