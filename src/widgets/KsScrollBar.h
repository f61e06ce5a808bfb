#pragma once

#include <QScrollBar>

// A scroll bar drawn by the program's style. The orientation is Qt's:
// 1 horizontal, 2 vertical; the parent-only constructor leaves it to be
// set later.
class KsScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit KsScrollBar(QWidget* parent = nullptr);
    KsScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~KsScrollBar() override;
};
