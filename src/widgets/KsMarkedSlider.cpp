#include "widgets/KsMarkedSlider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

KsMarkedSlider::KsMarkedSlider(QWidget* parent) : KsSlider(Qt::Horizontal, parent) {}

KsMarkedSlider::~KsMarkedSlider() = default;

void KsMarkedSlider::setMarkPosition(int position)
{
    if (m_hasMark && position == m_mark)
        return;
    m_mark = position;
    m_hasMark = true;
    update();
}

void KsMarkedSlider::clearMark()
{
    if (!m_hasMark)
        return;
    m_hasMark = false;
    update();
}

void KsMarkedSlider::paintEvent(QPaintEvent* event)
{
    KsSlider::paintEvent(event);
    if (!m_hasMark || maximum() <= minimum())
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int span = width() - handle.width();
    const int x = QStyle::sliderPositionFromValue(minimum(), maximum(), m_mark, span) + handle.width() / 2;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawLine(x, height() - 3, x, height() - 1);
}
