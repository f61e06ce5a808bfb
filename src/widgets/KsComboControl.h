/*
 * Declares a panel row that joins a label and a combo box to the base row's status slot and popup
 * menu. It also keeps an index for resetting and a flag for highlight tracking, both plain values
 * that the inline setters store.
 */
#pragma once

#include "widgets/KsControlBase.h"

class KsComboBox;
class QIcon;

// A labelled combo box row. Every change of the current entry, from the
// user or from code, is reported through valueChanged.
class KsComboControl : public KsControlBase
{
    Q_OBJECT
public:
    explicit KsComboControl(QWidget* parent = nullptr);
    KsComboControl(const QString& label, const QString& toolTip, QWidget* parent = nullptr);
    ~KsComboControl() override;

    KsComboBox* comboBox() const { return m_combo; }
    QLabel* labelWidget() const { return m_label; }
    void setLabelText(const QString& text);
    void setLabelWidth(int width);
    void setToolTip(const QString& toolTip);

    void clear();
    int count() const;
    void addItem(const QString& text);
    void addIconItem(const QIcon& icon, const QString& text);
    void addBoxItem(const QString& text);

    void setCurrentIndex(int index);
    int currentIndex() const;
    int resetIndex() const { return m_resetIndex; }
    // Stores the index only: the current entry does not move and no signal is sent from here.
    void setResetIndex(int index) { m_resetIndex = index; }
    void setTrackHighlight(bool on) { m_trackHighlight = on; }
    bool trackHighlight() const { return m_trackHighlight; }

signals:
    void valueChanged(KsComboControl* control, int index, void* data);

protected slots:
    // The base class connects its "Reset" menu action to this virtual slot, so choosing the action
    // lands in this override.
    void onReset() override;

private:
    void onHighlighted(int index);

    QLabel* m_label;
    KsComboBox* m_combo;
    int m_resetIndex = 0;
    bool m_trackHighlight = false;
};
