#pragma once

#include "params/KsParamSpec.h"

class KsPresetManager;

// A section's preset menu row over its preset manager (not owned).
class KsPresetParam : public KsParamSpec
{
    Q_OBJECT
public:
    explicit KsPresetParam(KsPresetManager* manager);
    KsPresetManager* presetManager() const { return m_manager; }

private:
    KsPresetManager* m_manager;
};
