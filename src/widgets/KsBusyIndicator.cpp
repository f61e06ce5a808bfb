/*
 * Draws a label whose text colour and ring of dots show how heavy the current work is. setBusy
 * picks the level, steps the frame and asks for a repaint; paintEvent then builds the ring from
 * the level, the frame and the colour table. No timer runs here, so the ring turns only as fast as
 * setBusy is called.
 */
#include "widgets/KsBusyIndicator.h"

#include "core/KsDisplayScaling.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

KsBusyIndicator::KsBusyIndicator(QWidget* parent)
    : QLabel(parent)
{
    init();
}

KsBusyIndicator::KsBusyIndicator(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    init();
}

KsBusyIndicator::~KsBusyIndicator() = default;

void KsBusyIndicator::init()
{
    // From green for light work to red for heavy work.
    static const QColor defaults[kLevels] = {{60, 170, 60},  {110, 180, 50}, {160, 180, 40}, {200, 180, 40},
                                             {220, 150, 40}, {220, 110, 40}, {210, 70, 40},  {200, 40, 40}};
    std::copy(std::begin(defaults), std::end(defaults), std::begin(m_colors));
    setIndent(spinnerSide() + ksScaled(4));
    setIdle();
}

int KsBusyIndicator::spinnerSide() const
{
    return ksScaled(16);
}

void KsBusyIndicator::setLevelColor(int level, const QColor& color)
{
    if (level < 0 || level >= kLevels)
        return;
    m_colors[level] = color;
    // The text colour lives in the palette and must be set again; the ring reads the table at its
    // next paint.
    if (m_busy && level == m_level)
        setTextColor(color);
}

QColor KsBusyIndicator::levelColor(int level) const
{
    return m_colors[std::clamp(level, 0, kLevels - 1)];
}

void KsBusyIndicator::setBusy(int level)
{
    m_level = std::clamp(level, 0, kLevels - 1);
    m_busy = true;
    // Wraps from 7 to 0. setIdle leaves the frame alone, so the next busy spell goes on from where
    // the ring stopped.
    m_frame = (m_frame + 1) % kFrames;
    setTextColor(m_colors[m_level]);
    update();
}

void KsBusyIndicator::setIdle()
{
    m_busy = false;
    setTextColor(QColor(180, 180, 180));
    update();
}

void KsBusyIndicator::setTextColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

QSize KsBusyIndicator::sizeHint() const
{
    const QSize text = QLabel::sizeHint();
    return QSize(text.width(), std::max(text.height(), spinnerSide()));
}

QSize KsBusyIndicator::minimumSizeHint() const
{
    return sizeHint();
}

// The dot of the current frame in the level's colour, the others fading
// behind it.
void KsBusyIndicator::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!m_busy)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal side = spinnerSide();
    const QPointF centre(side / 2.0, height() / 2.0);
    const qreal dot = side * 0.14;
    const qreal radius = side / 2.0 - dot;
    for (int i = 0; i < kFrames; ++i) {
        // Adding kFrames keeps the age from going negative: with frame 2, dot 7 has age (2 - 7 +
        // 8) % 8 = 3 and alpha 0.46.
        const int age = (m_frame - i + kFrames) % kFrames;
        QColor color = m_colors[m_level];
        color.setAlphaF(age == 0 ? 1.0 : 0.7 - 0.08 * age);
        painter.setBrush(color);
        // The quarter turn taken off puts dot 0 at the top; y grows downwards, so the dots run
        // clockwise.
        const qreal angle = 2.0 * M_PI * i / kFrames - M_PI / 2.0;
        painter.drawEllipse(centre + QPointF(std::cos(angle), std::sin(angle)) * radius, dot, dot);
    }
}
