/*
 * Switches between strips with a row of checkable buttons, one per strip. addStrip wraps the strip
 * in a page with a row for its own controls and records page, row and button under the strip's
 * pointer. Later calls look the strip up there; for an unknown one they do nothing or return null.
 * showStrip keeps the visible page and the checked button in step. Insert positions are counted
 * from the ends of the rows, so the fixed items there must keep their places.
 */
#include "widgets/KsTray.h"

#include "core/KsDisplayScaling.h"
#include "widgets/KsHPane.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsVPane.h"

#include <QAction>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QStackedWidget>
#include <QToolButton>

namespace {
QToolButton* expandButton(const QString& name, Qt::ArrowType arrow, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(arrow);
    button->setCheckable(true);
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}
}

KsTray::KsTray(QWidget* parent)
    : KsFlyoutPanel(Qt::BottomEdge, parent)
    , m_buttonRow(new KsHPane(this))
    , m_stack(new QStackedWidget(this))
    , m_group(new QButtonGroup(this))
    , m_leftExpand(expandButton(QStringLiteral("tray_expand_left"), Qt::LeftArrow,
                                tr("Extend the tray under the left panel"), this))
    , m_rightExpand(expandButton(QStringLiteral("tray_expand_right"), Qt::RightArrow,
                                 tr("Extend the tray under the right panel"), this))
{
    setObjectName(QStringLiteral("tray"));
    // Checking one strip button unchecks the one before, which showStrip relies on.
    m_group->setExclusive(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_buttonRow);
    layout->addWidget(m_stack, 1);
    // Row: left expand, strip buttons, stretch, pin, right expand.
    m_buttonRow->addWidget(m_leftExpand);
    m_buttonRow->addStretch(1);
    m_buttonRow->addWidget(pinButton());
    pinButton()->show();
    m_buttonRow->addWidget(m_rightExpand);
    connect(m_leftExpand, &QToolButton::toggled, this, &KsTray::leftExpanded);
    connect(m_rightExpand, &QToolButton::toggled, this, &KsTray::rightExpanded);
}

KsTray::~KsTray() = default;

void KsTray::addStrip(const QString& buttonText, QWidget* strip, const QString& toolTip)
{
    if (!strip || m_strips.contains(strip))
        return;
    Strip s;
    // The stack holds this page, not the strip itself, so the current widget has to be compared
    // with pages.
    auto* page = new KsVPane(m_stack);
    s.page = page;
    s.row = new KsHPane(page);
    s.row->setObjectName(QStringLiteral("tray_strip_row"));
    // The strip's own buttons keep their size at the row's left end.
    s.row->boxLayout()->addStretch(1);
    page->addWidget(s.row);
    page->addWidget(strip, 1);
    auto* button = new KsPushButton(buttonText, m_buttonRow);
    button->setObjectName(QStringLiteral("tray_btn"));
    button->setCheckable(true);
    button->setToolTip(toolTip);
    button->setFocusPolicy(Qt::NoFocus);
    s.button = button;
    m_group->addButton(button);
    // After the left expand control and the strip buttons before it.
    m_buttonRow->insertWidget(1 + m_stripButtons++, button);
    m_stack->addWidget(page);
    // Has to precede showStrip below, which finds the strip only through this entry.
    m_strips.insert(strip, s);
    // The clicked signal is not sent by setChecked, so showStrip can check the button without
    // being called again.
    connect(button, &QAbstractButton::clicked, this, [this, strip] { showStrip(strip); });
    // The first strip is shown at once, so that a button is checked from the start.
    if (m_strips.size() == 1)
        showStrip(strip);
}

void KsTray::addStripWidget(QWidget* strip, QWidget* widget)
{
    KsHPane* row = stripButtonRow(strip);
    if (!row || !widget)
        return;
    // Before the closing stretch, 20 pixels (scaled) after the one before.
    QBoxLayout* layout = row->boxLayout();
    // In a fresh row only the stretch exists: end is 0, no spacing is added and the widget goes to
    // index 0. For the second widget end is 1; the spacing goes there and the count rises to 3, so
    // the count is read again and the widget goes to index 2.
    const int end = layout->count() - 1;
    if (end > 0)
        layout->insertSpacing(end, ksScaled(20));
    row->insertWidget(layout->count() - 1, widget);
}

void KsTray::addWidget(QWidget* widget)
{
    QBoxLayout* row = m_buttonRow->boxLayout();
    // The last item is the right expand button, so added widgets stand between it and the pin in
    // call order. With two strips the row has six items and the first added widget gets index 5.
    m_buttonRow->insertWidget(row->count() - 1, widget);
}

void KsTray::showStrip(QWidget* strip)
{
    const auto it = m_strips.constFind(strip);
    if (it == m_strips.constEnd())
        return;
    m_stack->setCurrentWidget(it->page);
    it->button->setChecked(true);
}

QAbstractButton* KsTray::stripButton(QWidget* strip) const
{
    const auto it = m_strips.constFind(strip);
    return it == m_strips.constEnd() ? nullptr : it->button;
}

// Finds the strip by its page, as the stack knows only pages; null while no strip has been added.
QWidget* KsTray::currentStrip() const
{
    for (auto it = m_strips.constBegin(); it != m_strips.constEnd(); ++it) {
        if (it->page == m_stack->currentWidget())
            return it.key();
    }
    return nullptr;
}

KsHPane* KsTray::stripButtonRow(QWidget* strip) const
{
    const auto it = m_strips.constFind(strip);
    return it == m_strips.constEnd() ? nullptr : it->row;
}

void KsTray::setLeftExpandChecked(bool checked)
{
    // A real change emits leftExpanded as a user's click would; setting the same state again emits
    // nothing.
    m_leftExpand->setChecked(checked);
}

void KsTray::setRightExpandChecked(bool checked)
{
    m_rightExpand->setChecked(checked);
}

void KsTray::setLeftExpandEnabled(bool enabled)
{
    m_leftExpand->setEnabled(enabled);
}

void KsTray::setRightExpandEnabled(bool enabled)
{
    m_rightExpand->setEnabled(enabled);
}

void KsTray::setPinned(bool pinned)
{
    KsFlyoutPanel::setPinned(pinned);
    // The button only mirrors the state that the base class was just given, so its signals are
    // blocked to keep this from being reported as a new toggle.
    const QSignalBlocker block(pinButton());
    pinButton()->setChecked(pinned);
}
