#pragma once

#include "widgets/KsSmallDialog.h"

#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;

// A box that lets the user choose one entry of a list; double-clicking an
// entry chooses it and accepts the box.
class KsListBox : public KsSmallDialog
{
    Q_OBJECT

public:
    explicit KsListBox(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setMessage(const QString& message);
    void setItems(const QStringList& items);

    // Runs the box for one choice and returns the chosen row, or -1 when
    // cancelled. With an empty cancel text only the accept button is
    // shown and the current row is returned.
    int selectRow(QWidget* parent, const QString& acceptText, const QString& cancelText);

    // Shows the entries, without selection, with an accept and a cancel
    // button so labelled (no cancel button for an empty text); true unless
    // cancelled. The box is as wide as its longest entry needs, within the
    // screen, and never narrower than its minimum width.
    bool showItems(QWidget* parent, const QString& acceptText, const QString& cancelText);

    QListWidget* list() const { return m_list; }

    // The layout's size, widened to the longest entry while the entries
    // are shown.
    QSize sizeHint() const override;
    QPushButton* acceptButton() const { return m_accept; }

protected:
    void runPrepared() override { updateAcceptButton(); }

private:
    bool m_showing = false;
    int m_fitWidth = 0;

private:
    void updateAcceptButton();
    void fitWidthToItems(QWidget* parent);

    QLabel* m_message;
    QListWidget* m_list;
    QPushButton* m_accept = nullptr;
};
