/*
 * Extends Qt's combo box with rows that can be disabled, a separator row and searches from a given
 * row. The enabled state is kept in the model's items, where setItemEnabled writes it and
 * isItemEnabled reads it back. addItem, findText and setEditable hide Qt functions that are not
 * virtual, so a call through a QComboBox pointer gets Qt's behaviour instead.
 */
#include "widgets/KsComboBox.h"

#include "widgets/KsListItemDelegate.h"

#include <QStandardItemModel>

#include <algorithm>

const QString& KsComboBox::separatorText()
{
    static const QString text = QStringLiteral("------------------");
    return text;
}

KsComboBox::KsComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setMaxVisibleItems(25);
}

KsComboBox::~KsComboBox() = default;

void KsComboBox::showPopup()
{
    if (!m_delegateSet) {
        m_delegateSet = true;
        // Only Qt's own delegate is replaced, not one a caller has set.
        const QAbstractItemDelegate* current = itemDelegate();
        // Qt's delegate classes are private, so they are recognised by class name.
        if (!current || current->inherits("QComboBoxDelegate") || current->inherits("QComboMenuDelegate"))
            setItemDelegate(new KsListItemDelegate(this));
    }
    QComboBox::showPopup();
}

void KsComboBox::addItem(const QString& text, const QVariant& data)
{
    if (text.isEmpty()) {
        QComboBox::addItem(separatorText(), data);
        setItemEnabled(count() - 1, false);
        return;
    }
    QComboBox::addItem(text, data);
}

void KsComboBox::addItem(const QIcon& icon, const QString& text, const QVariant& data)
{
    QComboBox::addItem(icon, text, data);
}

// The popup list refuses disabled rows, and the combo's own key and wheel
// handling skips them.
void KsComboBox::setItemEnabled(int row, bool enabled)
{
    auto* items = qobject_cast<QStandardItemModel*>(model());
    // Works only on a standard item model; with another model, or a row without an item, nothing
    // changes.
    if (QStandardItem* item = items ? items->item(row, modelColumn()) : nullptr)
        item->setEnabled(enabled);
}

bool KsComboBox::isItemEnabled(int row) const
{
    const QModelIndex index = model()->index(row, modelColumn(), rootModelIndex());
    return index.isValid() && (index.flags() & Qt::ItemIsEnabled);
}

bool KsComboBox::contains(const QString& text, bool caseSensitive, int startRow) const
{
    return findText(text, caseSensitive, startRow) >= 0;
}

int KsComboBox::findText(const QString& text, bool caseSensitive, int startRow) const
{
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // A negative start row counts as 0, and one past the end skips the loop and gives -1.
    for (int row = std::max(0, startRow); row < count(); ++row) {
        if (itemText(row).compare(text, cs) == 0)
            return row;
    }
    return -1;
}

void KsComboBox::setEditable(bool editable)
{
    QComboBox::setEditable(editable);
    // Must come after the call above, which creates the line edit together with its default
    // completer.
    if (editable)
        setCompleter(nullptr);
}
