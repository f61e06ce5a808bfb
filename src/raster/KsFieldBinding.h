#pragma once

#include <QList>

class KsParamSet;
class KsParamSpec;

// Which of a parameter's values a settings record is shown as: its value,
// its default, or its alternate default (enumerations and switches have
// none, and are left alone there).
enum class KsParamTarget
{
    Value,
    Default,
    AltDefault,
};

// The number a parameter holds (an integer, real, enumeration id, switch
// or mode); false for a parameter of another kind.
bool ksParamNumber(const KsParamSpec* param, double& value);
// Shows the number in the parameter's value (signalled as coming from the
// caller), default or alternate default (a mode has only its value).
void ksSetParamNumber(KsParamSpec* param, double value, KsParamTarget target, void* caller);
// Whether the parameter has the name.
bool ksParamNamed(const KsParamSpec* param, const char* name);
// The parameter of the name in the sets (and their groups), or null.
KsParamSpec* ksFindParam(const QList<KsParamSet*>& sets, const char* name);

// The parameter a row makes: its kind, label and help (translated in the
// stage's context), range, step, drag snap and display format (reals).
struct KsFieldParam
{
    enum Kind
    {
        None,
        Int,
        Real,
        Switch,
    };

    Kind kind = None;
    const char* label = nullptr;
    const char* help = nullptr;
    double low = 0.0;
    double high = 0.0;
    double step = 1.0;
    double snap = -1.0;
    const char* format = nullptr;
};

// Makes the parameter of the description under the name, its texts
// translated in the context.
KsParamSpec* ksMakeFieldParam(const char* name, const KsFieldParam& spec, const char* context);
