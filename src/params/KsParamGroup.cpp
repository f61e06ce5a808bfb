/*
 * Builds a parameter set typed as a group, optionally already titled.
 */
#include "params/KsParamGroup.h"

KsParamGroup::KsParamGroup() : KsParamSet(ParamGroup) {}

KsParamGroup::KsParamGroup(const QString& name, const QString& label) : KsParamSet(ParamGroup)
{
    setName(name);
    setLabel(label);
}
