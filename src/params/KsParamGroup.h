#pragma once

#include "params/KsParamSet.h"

// A named, labelled group of parameters inside a section; its label is the
// group's title. It owns its members like a set.
class KsParamGroup : public KsParamSet
{
    Q_OBJECT
public:
    KsParamGroup();
    KsParamGroup(const QString& name, const QString& label);
};
