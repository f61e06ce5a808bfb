#pragma once

#include "widgets/KsTitleBar.h"

// A title bar styled as a section heading (object name "section_title").
class KsSectionTitle : public KsTitleBar
{
    Q_OBJECT

public:
    explicit KsSectionTitle(const QString& text, QWidget* parent = nullptr);
    ~KsSectionTitle() override;
};
