#pragma once

#include "app/KsAppModule.h"

// The browser's page of the main window.
class KsBrowserModule : public KsAppModule
{
    Q_OBJECT

public:
    explicit KsBrowserModule(QWidget* parent = nullptr);
    ~KsBrowserModule() override;

    // Loads the browser manager's settings, which announces every view
    // option and chooses the start folder, and lets the volume watcher
    // look at the mounted volumes on every clock tick.
    void start() override;
};
