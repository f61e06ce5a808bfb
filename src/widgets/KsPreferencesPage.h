#pragma once

#include "widgets/KsVPane.h"

// A page of the preferences dialog: a vertical pane that the page fills
// with its controls.
class KsPreferencesPage : public KsVPane
{
    Q_OBJECT

public:
    explicit KsPreferencesPage(QWidget* parent = nullptr);
    ~KsPreferencesPage() override;

public slots:
    // Fills the controls from the settings.
    virtual void load() {}
    // Stores the controls; true when the program must restart for the
    // change to take effect.
    virtual bool apply() { return false; }
    // Runs after every page has applied and the restart box was shown.
    virtual void afterApply() {}
};
