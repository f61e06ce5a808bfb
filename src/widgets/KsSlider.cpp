/*
 * Hands orientation and parent on to QSlider and adds no behaviour.
 */
#include "widgets/KsSlider.h"

KsSlider::KsSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{
}

KsSlider::~KsSlider() = default;
