/*
 * Tags the row as PresetParam and stores the manager pointer.
 */
#include "params/KsPresetParam.h"

KsPresetParam::KsPresetParam(KsPresetManager* manager) : KsParamSpec(PresetParam), m_manager(manager) {}
