#pragma once

#include "widgets/KsSlider.h"

// A horizontal slider with one mark under the groove, at a slider position
// (the alternate default of a parameter row); no mark while it is unset.
class KsMarkedSlider : public KsSlider
{
    Q_OBJECT
public:
    explicit KsMarkedSlider(QWidget* parent = nullptr);
    ~KsMarkedSlider() override;

    bool hasMark() const { return m_hasMark; }
    int markPosition() const { return m_mark; }
    void setMarkPosition(int position);
    void clearMark();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_mark = 0;
    bool m_hasMark = false;
};
