/*
 * Passes Qt::Horizontal to KsPane and adds no behaviour of its own.
 */
#include "widgets/KsHPane.h"

KsHPane::KsHPane(QWidget* parent)
    : KsPane(Qt::Horizontal, parent)
{
}

KsHPane::~KsHPane() = default;
