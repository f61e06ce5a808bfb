/*
 * Puts a label and a combo box in one row and reports choices through valueChanged. A change of
 * index is reported whether it comes from the user or from setCurrentIndex, which onReset uses
 * too. Rows merely highlighted in the open list are reported only while m_trackHighlight is set.
 */
#include "widgets/KsComboControl.h"

#include "widgets/KsComboBox.h"

#include <QLabel>
#include <QLineEdit>

KsComboControl::KsComboControl(QWidget* parent) : KsComboControl(QString(), QString(), parent) {}

KsComboControl::KsComboControl(const QString& label, const QString& toolTip, QWidget* parent)
    : KsControlBase(parent), m_label(new QLabel(label, this)), m_combo(new KsComboBox(this))
{
    insertRowWidget(m_label);
    insertRowWidget(m_combo, 1);
    setToolTip(toolTip);
    // In Qt 5 this signal also exists with a string argument, so the integer form has to be named.
    connect(m_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { emit valueChanged(this, index, nullptr); });
    connect(m_combo, QOverload<int>::of(&QComboBox::highlighted), this, &KsComboControl::onHighlighted);
}

KsComboControl::~KsComboControl() = default;

void KsComboControl::setLabelText(const QString& text)
{
    m_label->setText(text);
}

void KsComboControl::setLabelWidth(int width)
{
    m_label->setFixedWidth(width);
}

void KsComboControl::setToolTip(const QString& toolTip)
{
    setToolTipOf(this, toolTip);
    setToolTipOf(m_label, toolTip);
    setToolTipOf(m_combo, toolTip);
}

void KsComboControl::clear()
{
    m_combo->clear();
}

int KsComboControl::count() const
{
    return m_combo->count();
}

void KsComboControl::addItem(const QString& text)
{
    m_combo->addItem(text);
}

void KsComboControl::addIconItem(const QIcon& icon, const QString& text)
{
    // This form makes no separator: an empty text stays an ordinary row that can be chosen.
    m_combo->addItem(icon, text);
}

void KsComboControl::addBoxItem(const QString& text)
{
    // An empty text gives the disabled separator row.
    m_combo->addItem(text);
}

void KsComboControl::setCurrentIndex(int index)
{
    if (index == m_combo->currentIndex())
        return;
    m_combo->setCurrentIndex(index);
    // Only an editable combo has a line edit.
    if (index == -1 && m_combo->lineEdit())
        m_combo->lineEdit()->clear();
}

int KsComboControl::currentIndex() const
{
    return m_combo->currentIndex();
}

void KsComboControl::onReset()
{
    setCurrentIndex(m_resetIndex);
}

void KsComboControl::onHighlighted(int index)
{
    // The index sent here is the row under the pointer or key focus, so currentIndex() may still
    // return the earlier choice.
    if (m_trackHighlight)
        emit valueChanged(this, index, nullptr);
}
