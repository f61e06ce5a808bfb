#pragma once

#include <QMenu>

// The program's menu.
class KsMenu : public QMenu
{
    Q_OBJECT

public:
    explicit KsMenu(QWidget* parent = nullptr);
    explicit KsMenu(const QString& title, QWidget* parent = nullptr);
    ~KsMenu() override;
};
