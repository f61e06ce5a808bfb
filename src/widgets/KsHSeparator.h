#pragma once

#include <QFrame>

// A thin horizontal separator line.
class KsHSeparator : public QFrame
{
    Q_OBJECT

public:
    explicit KsHSeparator(QWidget* parent = nullptr);
    ~KsHSeparator() override;
};
