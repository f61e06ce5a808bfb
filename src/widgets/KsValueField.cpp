#include "widgets/KsValueField.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

// The margins a line edit keeps around its text inside the style's
// contents rectangle.
constexpr int kHorizontalMargin = 2;
constexpr int kVerticalMargin = 1;

// An editable text whose value is the field's text, as a line edit is.
class FieldAccessible : public QAccessibleWidget
{
public:
    explicit FieldAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::EditableText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return static_cast<KsValueField*>(widget())->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        return s;
    }
};

QAccessibleInterface* fieldAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("KsValueField") && object && object->isWidgetType())
        return new FieldAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

KsValueField::KsValueField(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    static const bool factoryInstalled = (QAccessible::installFactory(fieldAccessible), true);
    Q_UNUSED(factoryInstalled)
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
    setAttribute(Qt::WA_InputMethodEnabled);
    setCursor(Qt::IBeamCursor);
    setAcceptDrops(true);
}

// The line edit outlives the field's own part (QWidget deletes it): a last
// edit it reports on losing the focus then reaches no one.
KsValueField::~KsValueField()
{
    if (m_edit)
        disconnect(m_edit, nullptr, this, nullptr);
}

QString KsValueField::text() const
{
    return m_edit ? m_edit->text() : m_text;
}

void KsValueField::setText(const QString& text)
{
    if (m_edit) {
        const QSignalBlocker blocker(m_edit);
        m_edit->setText(text);
        return;
    }
    if (text == m_text)
        return;
    m_text = text;
    update();
}

// As a line edit does: no input method and the arrow cursor while read-only.
void KsValueField::setReadOnly(bool readOnly)
{
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    if (m_edit)
        m_edit->setReadOnly(readOnly);
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    setCursor(readOnly ? Qt::ArrowCursor : Qt::IBeamCursor);
    update();
}

bool KsValueField::isModified() const
{
    return m_edit && m_edit->isModified();
}

QLineEdit* KsValueField::lineEdit() const
{
    if (!m_edit)
        const_cast<KsValueField*>(this)->makeLineEdit(Qt::OtherFocusReason);
    return m_edit;
}

void KsValueField::makeLineEdit(Qt::FocusReason reason)
{
    m_edit = new QLineEdit(m_text, this);
    m_edit->setReadOnly(m_readOnly);
    m_edit->setGeometry(rect());
    m_edit->setAccessibleName(accessibleName());
    connect(m_edit, &QLineEdit::editingFinished, this, &KsValueField::editingFinished);
    // Right after the field in the tab order; the field's focus goes to it,
    // with the reason the field got it (a tab selects the text).
    if (focusPolicy() != Qt::NoFocus)
        QWidget::setTabOrder(this, m_edit);
    if (isVisible())
        m_edit->show();
    if (window()->focusWidget() == this)
        m_edit->setFocus(reason);
    setFocusProxy(m_edit);
    update();
}

void KsValueField::initStyleOption(QStyleOptionFrame* option) const
{
    option->initFrom(this);
    option->rect = contentsRect();
    option->lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, option, this);
    option->midLineWidth = 0;
    option->state |= QStyle::State_Sunken;
    if (m_readOnly)
        option->state |= QStyle::State_ReadOnly;
    option->features = QStyleOptionFrame::None;
}

QSize KsValueField::hintFor(int width, int height) const
{
    const QMargins margins = contentsMargins();
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QSize size(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, size.expandedTo(QApplication::globalStrut()), this);
}

QSize KsValueField::sizeHint() const
{
    ensurePolished();
    const QFontMetrics fm(font());
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    const int height = qMax(fm.height(), qMax(14, iconSize - 2)) + 2 * kVerticalMargin;
    const int width = fm.horizontalAdvance(QLatin1Char('x')) * 17 + 2 * kHorizontalMargin;
    return hintFor(width, height);
}

QSize KsValueField::minimumSizeHint() const
{
    ensurePolished();
    const QFontMetrics fm(font());
    return hintFor(fm.maxWidth() + 2 * kHorizontalMargin, fm.height() + qMax(2 * kVerticalMargin, fm.leading()));
}

// Draws what an unfocused line edit with this text draws: the panel, and the
// text at the line edit's baseline, scrolled so that its end (where the
// cursor of a line edit whose text was set stands) shows.
void KsValueField::paintEvent(QPaintEvent*)
{
    if (m_edit)
        return;
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    painter.setClipRect(r);

    const QFontMetrics fm(font());
    const QFontMetricsF fmf(font());
    const QRect line(r.x() + kHorizontalMargin, r.y() + (r.height() - fm.height() + 1) / 2,
                     r.width() - 2 * kHorizontalMargin, fm.height());
    const int textWidth = qRound(fmf.horizontalAdvance(m_text));
    const int scroll = textWidth + 1 <= line.width() ? 0 : textWidth - line.width() + 1;
    // A line edit lays its text out with the font's unrounded ascent and
    // shifts it by the difference to the rounded one.
    const qreal baseline = line.y() + fmf.ascent() - (qRound(fmf.ascent()) - fm.ascent());
    painter.setPen(palette().text().color());
    painter.drawText(QPointF(line.x() - scroll, baseline), m_text);
}

void KsValueField::resizeEvent(QResizeEvent*)
{
    if (m_edit)
        m_edit->setGeometry(rect());
}

void KsValueField::focusInEvent(QFocusEvent* event)
{
    if (!m_edit)
        makeLineEdit(event->reason());
    else
        m_edit->setFocus(event->reason());
}

void KsValueField::forward(QEvent* event)
{
    if (!m_edit || m_forwarding) {
        event->ignore();
        return;
    }
    // An event the line edit leaves goes on to the field's parents from the
    // line edit; accepting it here keeps them from getting it twice.
    m_forwarding = true;
    QCoreApplication::sendEvent(m_edit, event);
    m_forwarding = false;
    event->accept();
}

// The press that gave the field the focus, and the moves and release of the
// same button, went to the field: the line edit made then takes them.
void KsValueField::mousePressEvent(QMouseEvent* event)
{
    forward(event);
}

void KsValueField::mouseMoveEvent(QMouseEvent* event)
{
    forward(event);
}

void KsValueField::mouseReleaseEvent(QMouseEvent* event)
{
    forward(event);
}

void KsValueField::mouseDoubleClickEvent(QMouseEvent* event)
{
    forward(event);
}

void KsValueField::contextMenuEvent(QContextMenuEvent* event)
{
    forward(event);
}

// The drag moves on to the line edit made here, which takes the drop.
void KsValueField::dragEnterEvent(QDragEnterEvent* event)
{
    lineEdit();
    event->ignore();
}
