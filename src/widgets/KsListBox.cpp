#include "widgets/KsListBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

KsListBox::KsListBox(QWidget* parent)
    : KsSmallDialog(parent)
    , m_message(new QLabel)
    , m_list(new QListWidget)
{
    setWindowTitle(tr("Select item"));
    m_message->setWordWrap(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    contentLayout()->addWidget(m_message);
    contentLayout()->addWidget(m_list);
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { updateAcceptButton(); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        m_list->setCurrentItem(item);
        accept();
    });
}

void KsListBox::setTitle(const QString& title)
{
    setWindowTitle(title);
}

void KsListBox::setMessage(const QString& message)
{
    m_message->setText(message.startsWith(QLatin1String("<p>")) ? message : QStringLiteral("<p>%1</p>").arg(message));
}

void KsListBox::setItems(const QStringList& items)
{
    m_list->clear();
    m_list->addItems(items);
}

void KsListBox::updateAcceptButton()
{
    if (m_accept)
        m_accept->setEnabled(!m_list->selectedItems().isEmpty());
}

int KsListBox::selectRow(QWidget* parent, const QString& acceptText, const QString& cancelText)
{
    adoptParent(this, parent);
    buttonBox()->clear();
    m_accept = buttonBox()->addButton(acceptText, QDialogButtonBox::AcceptRole);
    if (!cancelText.isEmpty())
        buttonBox()->addButton(cancelText, QDialogButtonBox::RejectRole);
    updateAcceptButton();
    const int result = execModal(this);
    if (cancelText.isEmpty())
        return m_list->currentRow();
    if (result != QDialog::Accepted || m_list->selectedItems().isEmpty())
        return -1;
    return m_list->currentRow();
}
