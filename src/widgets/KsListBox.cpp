#include "widgets/KsListBox.h"

#include "core/KsDisplayScaling.h"

#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

KsListBox::KsListBox(QWidget* parent)
    : KsSmallDialog(parent)
    , m_message(new QLabel)
    , m_list(new QListWidget)
{
    setWindowTitle(tr("Select item"));
    m_message->setObjectName(QStringLiteral("message_label"));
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
    if (m_accept && !m_showing)
        m_accept->setEnabled(!m_list->selectedItems().isEmpty());
}

int KsListBox::selectRow(QWidget* parent, const QString& acceptText, const QString& cancelText)
{
    m_accept = yesButton();
    const int result = cancelText.isEmpty() ? execOk(parent, acceptText)
                                            : (execOkCancel(parent, acceptText, cancelText) ? int(Yes) : int(Cancel));
    if (cancelText.isEmpty())
        return m_list->currentRow();
    if (result != Yes || m_list->selectedItems().isEmpty())
        return -1;
    return m_list->currentRow();
}

// The box is made as wide as its longest line needs, so that no line needs
// the horizontal scroll bar, but never wider than the screen's available
// area; the box's own minimum width holds.
void KsListBox::fitWidthToItems(QWidget* parent)
{
    m_fitWidth = 0;
    QWidget* where = parent ? parent : this;
    const QScreen* screen = where->screen();
    if (!screen)
        return;
    ensurePolished();
    // What the panes around the list add: their margins.
    int around = 0;
    for (QWidget* w = m_list->parentWidget(); w; w = w->parentWidget()) {
        const QMargins own = w->contentsMargins();
        const QMargins inner = w->layout() ? w->layout()->contentsMargins() : QMargins();
        around += own.left() + own.right() + inner.left() + inner.right();
        if (w == this)
            break;
    }
    const QStyle* style = m_list->style();
    const int scrollBar = style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list->verticalScrollBar());
    const int list = m_list->sizeHintForColumn(0) + 2 * m_list->frameWidth() + scrollBar + 2 * m_list->spacing();
    m_fitWidth = std::min(list + around + ksScaled(4), screen->availableGeometry().width());
}

QSize KsListBox::sizeHint() const
{
    QSize hint = KsSmallDialog::sizeHint();
    hint.setWidth(std::max(hint.width(), m_fitWidth));
    return hint;
}

bool KsListBox::showItems(QWidget* parent, const QString& acceptText, const QString& cancelText)
{
    fitWidthToItems(parent);
    const QAbstractItemView::SelectionMode mode = m_list->selectionMode();
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_showing = true;
    m_accept = nullptr;
    const bool accepted = cancelText.isEmpty() ? execOk(parent, acceptText) != Cancel
                                               : execOkCancel(parent, acceptText, cancelText);
    m_showing = false;
    m_fitWidth = 0;
    m_list->setSelectionMode(mode);
    return accepted;
}
