/*
 * Edits an order of names as the rows of a list widget: each row shows a display text and carries
 * the name itself under Qt::UserRole. chooseOrder fills the list and runs the dialog, the buttons
 * move or refill rows, and order reads the names back from top to bottom. The rows are the only
 * copy of the order being edited, so a cancelled edit is simply not read.
 */
#include "editor/KsFilterSorter.h"

#include "core/KsDisplayScaling.h"
#include "widgets/KsHPane.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsScrollBar.h"

#include <QBoxLayout>
#include <QListWidget>

KsFilterSorter::KsFilterSorter(QWidget* parent) : KsSmallDialog(parent)
{
    m_list = new QListWidget;
    m_list->setSpacing(1);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setHorizontalScrollBar(new KsScrollBar(Qt::Horizontal));
    m_list->setVerticalScrollBar(new KsScrollBar(Qt::Vertical));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setFrameShape(QFrame::StyledPanel);
    m_list->setFixedSize(ksScaled(175), ksScaled(350));
    connect(m_list, &QListWidget::itemSelectionChanged, this, &KsFilterSorter::updateControls);

    // The buttons act on the press, so that holding the mouse on one and
    // clicking again moves a row quickly.
    m_up = new KsPushButton(tr("Move up"));
    m_down = new KsPushButton(tr("Move down"));
    m_reset = new KsPushButton(tr("Reset"));
    connect(m_up, &QAbstractButton::pressed, this, &KsFilterSorter::moveUp);
    connect(m_down, &QAbstractButton::pressed, this, &KsFilterSorter::moveDown);
    connect(m_reset, &QAbstractButton::pressed, this, &KsFilterSorter::setDefaultOrdering);

    auto* content = new KsHPane;
    content->setObjectName(QStringLiteral("hpane"));
    content->boxLayout()->setContentsMargins(ksScaled(10), ksScaled(10), ksScaled(10), ksScaled(10));
    content->boxLayout()->setSpacing(ksScaled(10));
    content->addWidget(m_list);
    content->addSpacing(ksScaled(10));
    auto* buttons = new QVBoxLayout;
    buttons->setObjectName(QStringLiteral("filter_sorter_vbox"));
    buttons->setSpacing(ksScaled(5));
    buttons->addSpacing(ksScaled(40));
    buttons->addWidget(m_up);
    buttons->addWidget(m_down);
    buttons->addSpacing(ksScaled(40));
    buttons->addWidget(m_reset);
    buttons->addStretch();
    content->addLayout(buttons);
    content->addSpacing(ksScaled(10));
    setContentWidget(content);
    setTitle(tr("Reorder filters"));
    setSizeGripEnabled(false);
    // Comes last because it uses both move buttons; with the list still empty it turns them off.
    updateControls();
}

KsFilterSorter::~KsFilterSorter() = default;

QStringList KsFilterSorter::chooseOrder(QWidget* anchor, const QStringList& currentOrder,
                                        const QStringList& defaultOrder, const QHash<QString, QString>& names)
{
    // Must be set before fill, which looks up the display texts here.
    m_names = names;
    fill(currentOrder);
    m_defaultOrder = defaultOrder;
    // A confirmed but empty list gives the same result as a cancel.
    if (!execOkCancel(anchor, tr("Apply"), tr("Cancel")))
        return QStringList();
    return order();
}

QStringList KsFilterSorter::order() const
{
    QStringList names;
    for (int row = 0; row < m_list->count(); ++row)
        names.append(m_list->item(row)->data(Qt::UserRole).toString());
    return names;
}

void KsFilterSorter::fill(const QStringList& order)
{
    m_list->clear();
    for (const QString& name : order) {
        // Passing the list to the constructor appends the row. A name without a display text gives
        // a blank row that still carries its name.
        auto* item = new QListWidgetItem(m_names.value(name), m_list);
        item->setData(Qt::UserRole, name);
    }
}

void KsFilterSorter::setDefaultOrdering()
{
    // Refilling leaves no current row, so both move buttons go off until one is selected.
    fill(m_defaultOrder);
    updateControls();
}

void KsFilterSorter::moveCurrent(int delta)
{
    const int row = m_list->currentRow();
    const int target = row + delta;
    // Checked before the item is taken out: from then on the list no longer owns it, and it has to
    // go back in.
    if (row < 0 || target < 0 || target >= m_list->count())
        return;
    QListWidgetItem* item = m_list->takeItem(row);
    // The target needs no correction for the removed row: with A, B, C and B moved down from 1 to
    // 2, taking B leaves A, C, and inserting at 2 gives A, C, B.
    m_list->insertItem(target, item);
    // Keeps the moved row current, so the next press moves the same filter again.
    m_list->setCurrentRow(target);
}

void KsFilterSorter::moveUp()
{
    moveCurrent(-1);
    updateControls();
}

void KsFilterSorter::moveDown()
{
    moveCurrent(1);
    updateControls();
}

void KsFilterSorter::updateControls()
{
    const int row = m_list->currentRow();
    // Without a current row the index is -1 and both buttons go off; in a list of one row, row 0
    // turns both off too.
    m_up->setEnabled(row > 0);
    m_down->setEnabled(row >= 0 && row < m_list->count() - 1);
}
