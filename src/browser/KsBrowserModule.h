#pragma once

#include "app/KsAppModule.h"

// The browser's page of the main window.
class KsBrowserModule : public KsAppModule
{
    Q_OBJECT

public:
    explicit KsBrowserModule(QWidget* parent = nullptr);
    ~KsBrowserModule() override;
};
