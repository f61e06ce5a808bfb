/*
 * Sets up a plain line that stretches sideways, with a fixed scaled height that never drops below
 * one pixel.
 */
#include "widgets/KsHSeparator.h"

#include "core/KsDisplayScaling.h"

KsHSeparator::KsHSeparator(QWidget* parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setFixedHeight(std::max(1, ksScaled(1)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

KsHSeparator::~KsHSeparator() = default;
