#pragma once

#include <QFrame>

class QBoxLayout;

// A frame that groups panes in a box layout without margin or spacing; the
// base of panels made of several panes.
class KsPaneGroup : public QFrame
{
    Q_OBJECT

public:
    KsPaneGroup(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~KsPaneGroup() override;

    QBoxLayout* boxLayout() const { return m_layout; }

    void addWidget(QWidget* widget, int stretch = 0, Qt::Alignment alignment = Qt::Alignment());
    void addSpacing(int pixels);
    void addStretch(int stretch = 0);

private:
    QBoxLayout* m_layout;
};
