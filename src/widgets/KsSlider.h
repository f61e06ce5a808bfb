/*
 * Gives the slider a class name of its own, which style sheets can select.
 */
#pragma once

#include <QSlider>

// The program's slider.
class KsSlider : public QSlider
{
    Q_OBJECT

public:
    explicit KsSlider(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~KsSlider() override;
};
