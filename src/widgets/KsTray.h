#pragma once

#include "widgets/KsFlyoutPanel.h"

#include <QHash>

class KsHPane;
class QAbstractButton;
class QButtonGroup;
class QStackedWidget;
class QToolButton;

// A bottom flyout panel: a row of strip buttons over a stack that shows one
// strip at a time. Each strip page has a button row of its own above the
// strip. Two controls at the ends of the row extend the tray under the left
// or the right panel.
class KsTray : public KsFlyoutPanel
{
    Q_OBJECT

public:
    explicit KsTray(QWidget* parent = nullptr);
    ~KsTray() override;

    // Adds the strip page and its checkable button (object name "tray_btn");
    // the buttons are exclusive and the first one is checked. A strip added
    // before is ignored.
    void addStrip(const QString& buttonText, QWidget* strip, const QString& toolTip);
    // Inserts the widget into the strip's own button row, 20 pixels (scaled)
    // apart from the one before.
    void addStripWidget(QWidget* strip, QWidget* widget);
    // Inserts the widget before the last item of the tray's button row.
    void addWidget(QWidget* widget);
    void showStrip(QWidget* strip);
    QAbstractButton* stripButton(QWidget* strip) const;
    QWidget* currentStrip() const;
    KsHPane* buttonRow() const { return m_buttonRow; }
    KsHPane* stripButtonRow(QWidget* strip) const;

    void setLeftExpandChecked(bool checked);
    void setRightExpandChecked(bool checked);
    void setLeftExpandEnabled(bool enabled);
    void setRightExpandEnabled(bool enabled);
    QToolButton* leftExpandButton() const { return m_leftExpand; }
    QToolButton* rightExpandButton() const { return m_rightExpand; }

    // Also checks the pin button.
    void setPinned(bool pinned) override;

signals:
    void leftExpanded(bool expanded);
    void rightExpanded(bool expanded);

private:
    struct Strip {
        QWidget* page = nullptr;
        KsHPane* row = nullptr;
        QAbstractButton* button = nullptr;
    };

    KsHPane* m_buttonRow;
    QStackedWidget* m_stack;
    QButtonGroup* m_group;
    QToolButton* m_leftExpand;
    QToolButton* m_rightExpand;
    QHash<QWidget*, Strip> m_strips;
    int m_stripButtons = 0;
};
