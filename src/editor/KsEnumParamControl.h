#pragma once

#include "widgets/KsComboControl.h"

class KsEnumParam;
class KsParamSpec;

// The combo row of an enumeration parameter. Separators and disabled items
// cannot be chosen; the combo follows the parameter's item texts and states,
// and shows the current item's status icon when the parameter shows status.
class KsEnumParamControl : public KsComboControl
{
    Q_OBJECT
public:
    explicit KsEnumParamControl(KsEnumParam* param, QWidget* parent = nullptr);
    ~KsEnumParamControl() override;

    KsEnumParam* param() const { return m_param; }
    // The colour of a status icon: 0 green, 1 yellow, 2 red; invalid otherwise.
    static QColor statusColor(int status);

protected slots:
    void onReset() override;

private:
    void rebuild();
    void refresh();
    void onChosen(int index);
    void onParamChanged(KsParamSpec* param, void* caller);

    KsEnumParam* m_param;
};
