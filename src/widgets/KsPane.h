#pragma once

#include <QFrame>

class QBoxLayout;
class QLayout;

// The zero-margin layout frame that windows and panels are built of: a
// QFrame with a box layout without margin or spacing, which its owner may
// give both. Lengths are taken as given; callers pass ksScaled values.
class KsPane : public QFrame
{
    Q_OBJECT

public:
    KsPane(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~KsPane() override;

    QBoxLayout* boxLayout() const { return m_layout; }

    void addWidget(QWidget* widget, int stretch = 0, Qt::Alignment alignment = Qt::Alignment());
    void addLayout(QLayout* layout, int stretch = 0);
    void addSpacing(int pixels);
    void addStretch(int stretch = 0);
    // Inserts at a layout index (negative: at the end).
    void insertWidget(int index, QWidget* widget, int stretch = 0, Qt::Alignment alignment = Qt::Alignment());
    // Takes the widget out of the layout; it stays a child of the pane.
    void removeWidget(QWidget* widget);

private:
    QBoxLayout* m_layout;
};
