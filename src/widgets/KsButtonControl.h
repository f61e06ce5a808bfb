/*
 * Wraps one push button as a control row and passes its click on in a signal that carries the row,
 * so one slot can serve several rows.
 */
#pragma once

#include "widgets/KsControlBase.h"

class KsPushButton;

// A row with one push button.
class KsButtonControl : public KsControlBase
{
    Q_OBJECT
public:
    explicit KsButtonControl(QWidget* parent = nullptr);
    ~KsButtonControl() override;

    KsPushButton* button() const { return m_button; }
    void setButtonText(const QString& text);
    void setToolTip(const QString& toolTip);

signals:
    void clicked(KsButtonControl* control);

protected slots:
    virtual void onButtonClicked();

private:
    KsPushButton* m_button;
};
