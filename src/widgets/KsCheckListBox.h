#pragma once

#include "widgets/KsSmallDialog.h"

#include <QList>
#include <QStringList>
#include <QVariant>

class QLabel;
class QListWidget;
class QPushButton;

// A box that lets the user check any number of entries of a list.
class KsCheckListBox : public KsSmallDialog
{
    Q_OBJECT

public:
    explicit KsCheckListBox(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // Shown as a paragraph; an empty text hides the message.
    void setMessage(const QString& message);
    // Replaces the entries; each is checkable and unchecked.
    void setItems(const QStringList& items);

    using QDialog::exec;
    // Runs the box with an accept and a cancel button so labelled. With
    // allowNone false, accepting needs at least one checked entry. True
    // when accepted; the checked entries are then recorded.
    bool exec(QWidget* parent, bool allowNone, const QString& acceptText, const QString& cancelText);

    // Runs the box with one button of that text; with allowNone false it
    // needs at least one checked entry. The checked entries are recorded;
    // false when the box was closed without the button.
    bool showItems(QWidget* parent, bool allowNone, const QString& buttonText);

    // Rows of the entries checked when the box was accepted, in row order.
    QList<int> checkedIndexes() const { return m_checkedIndexes; }

    QListWidget* list() const { return m_list; }
    QPushButton* acceptButton() const { return m_accept; }

public slots:
    void selectAll();
    void selectNone();

protected:
    void runPrepared() override { updateAcceptButton(); }

private:
    void setAllChecked(bool checked);
    void updateAcceptButton();
    bool anyChecked() const;
    void recordChecked();

    QLabel* m_message;
    QListWidget* m_list;
    QPushButton* m_accept = nullptr;
    bool m_allowNone = true;
    QList<int> m_checkedIndexes;
    QStringList m_checkedTexts;
    QList<QVariant> m_checkedData;
};
