/*
 * Runs a dialog with a list of checkable rows and records which of them were checked on
 * acceptance. Both ways of running it note the accept button and whether an empty choice is
 * allowed, drop the earlier results, run the base dialog and copy the checked rows only if it was
 * accepted. While the list changes, itemChanged keeps the accept button's state in step with the
 * check marks.
 */
#include "widgets/KsCheckListBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString paragraph(const QString& text)
{
    return text.startsWith(QLatin1String("<p>")) ? text : QStringLiteral("<p>%1</p>").arg(text);
}

} // namespace

KsCheckListBox::KsCheckListBox(QWidget* parent)
    : KsSmallDialog(parent)
    , m_message(new QLabel)
    , m_list(new QListWidget)
{
    setWindowTitle(tr("Select items"));
    m_message->setObjectName(QStringLiteral("message_label"));
    m_message->setWordWrap(true);
    m_message->hide();
    auto* selectAllButton = new QPushButton(tr("Select all"));
    auto* selectNoneButton = new QPushButton(tr("Select none"));
    auto* row = new QHBoxLayout;
    row->addWidget(selectAllButton);
    row->addWidget(selectNoneButton);
    row->addStretch();
    contentLayout()->addWidget(m_message);
    contentLayout()->addWidget(m_list);
    contentLayout()->addLayout(row);
    connect(selectAllButton, &QPushButton::clicked, this, &KsCheckListBox::selectAll);
    connect(selectNoneButton, &QPushButton::clicked, this, &KsCheckListBox::selectNone);
    // Also fires for changes made in code, so selectAll leads to one update for each row whose
    // state it changes.
    connect(m_list, &QListWidget::itemChanged, this, [this] { updateAcceptButton(); });
}

void KsCheckListBox::setTitle(const QString& title)
{
    setWindowTitle(title);
}

void KsCheckListBox::setMessage(const QString& message)
{
    m_message->setText(message.isEmpty() ? QString() : paragraph(message));
    m_message->setVisible(!message.isEmpty());
}

void KsCheckListBox::setItems(const QStringList& items)
{
    m_list->clear();
    for (const QString& text : items) {
        // Passing the list to the constructor appends the item and makes the list its owner.
        auto* item = new QListWidgetItem(text, m_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // A list item shows a check box only once it has a check state, so even the unchecked
        // state is set explicitly.
        item->setCheckState(Qt::Unchecked);
    }
}

void KsCheckListBox::selectAll()
{
    setAllChecked(true);
}

void KsCheckListBox::selectNone()
{
    setAllChecked(false);
}

void KsCheckListBox::setAllChecked(bool checked)
{
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool KsCheckListBox::anyChecked() const
{
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->item(i)->checkState() == Qt::Checked)
            return true;
    }
    return false;
}

void KsCheckListBox::updateAcceptButton()
{
    // The button is unknown until the first run, while entries may be filled in and checked before
    // that.
    if (m_accept)
        m_accept->setEnabled(m_allowNone || anyChecked());
}

bool KsCheckListBox::exec(QWidget* parent, bool allowNone, const QString& acceptText, const QString& cancelText)
{
    m_accept = yesButton();
    m_allowNone = allowNone;
    // Cleared before the box runs, so a cancelled run cannot leave the rows of an earlier one
    // behind.
    m_checkedIndexes.clear();
    m_checkedTexts.clear();
    m_checkedData.clear();
    if (!execOkCancel(parent, acceptText, cancelText))
        return false;
    recordChecked();
    return true;
}

bool KsCheckListBox::showItems(QWidget* parent, bool allowNone, const QString& buttonText)
{
    m_accept = yesButton();
    m_allowNone = allowNone;
    m_checkedIndexes.clear();
    m_checkedTexts.clear();
    m_checkedData.clear();
    if (execOk(parent, buttonText) != Yes)
        return false;
    recordChecked();
    return true;
}

void KsCheckListBox::recordChecked()
{
    for (int i = 0; i < m_list->count(); ++i) {
        const QListWidgetItem* item = m_list->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        // The three lists grow together, so one position in each belongs to the same row: with
        // rows 0 and 2 checked, position 1 describes row 2.
        m_checkedIndexes << i;
        m_checkedTexts << item->text();
        m_checkedData << item->data(Qt::UserRole);
    }
}
