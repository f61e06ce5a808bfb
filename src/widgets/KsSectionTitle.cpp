/*
 * Sets the object name by which a style sheet can pick out section headings.
 */
#include "widgets/KsSectionTitle.h"

KsSectionTitle::KsSectionTitle(const QString& text, QWidget* parent)
    : KsTitleBar(text, parent)
{
    setObjectName(QStringLiteral("section_title"));
}

KsSectionTitle::~KsSectionTitle() = default;
