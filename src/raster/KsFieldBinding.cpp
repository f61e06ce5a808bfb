/*
 * Moves numbers between settings records and parameters of different kinds, with double as the
 * common type. Reading and writing find the concrete kind by dynamic_cast, so a null pointer or an
 * unlisted kind matches no branch: the read returns false and the write does nothing. Other
 * functions look parameters up by name and build new ones from a row's description.
 */
#include "raster/KsFieldBinding.h"

#include "params/KsBoolParam.h"
#include "params/KsEnumParam.h"
#include "params/KsFloatParam.h"
#include "params/KsIntParam.h"
#include "params/KsModeParam.h"
#include "params/KsParamSet.h"

#include <QCoreApplication>

bool ksParamNumber(const KsParamSpec* param, double& value)
{
    // When no branch matches, value keeps what the caller put there, so test the result before
    // using it.
    if (const auto* p = dynamic_cast<const KsIntParam*>(param))
        value = p->value();
    else if (const auto* p = dynamic_cast<const KsFloatParam*>(param))
        value = p->value();
    else if (const auto* p = dynamic_cast<const KsEnumParam*>(param))
        value = p->currentIndex();
    else if (const auto* p = dynamic_cast<const KsBoolParam*>(param))
        value = p->value() ? 1.0 : 0.0;
    else if (const auto* p = dynamic_cast<const KsModeParam*>(param))
        value = p->mode();
    else
        return false;
    return true;
}

namespace {

// Serves only the integer and real kinds, because its body needs setAltDefault() to exist on P.
// Only the Value case passes the caller on.
template <class P, class V>
void show(P* p, V v, KsParamTarget target, void* caller)
{
    switch (target) {
    case KsParamTarget::Value:
        p->setValue(v, caller);
        break;
    case KsParamTarget::Default:
        p->setDefault(v);
        break;
    case KsParamTarget::AltDefault:
        p->setAltDefault(v);
        break;
    }
}

} // namespace

void ksSetParamNumber(KsParamSpec* param, double value, KsParamTarget target, void* caller)
{
    if (auto* p = dynamic_cast<KsIntParam*>(param)) {
        // The conversion cuts toward zero: 2.9 is stored as 2 and -2.9 as -2.
        show(p, int(value), target, caller);
    } else if (auto* p = dynamic_cast<KsFloatParam*>(param)) {
        show(p, float(value), target, caller);
    } else if (auto* p = dynamic_cast<KsEnumParam*>(param)) {
        if (target == KsParamTarget::Value)
            p->setCurrentIndex(int(value), caller);
        else if (target == KsParamTarget::Default)
            p->setDefaultIndex(int(value));
    } else if (auto* p = dynamic_cast<KsBoolParam*>(param)) {
        // Any number other than zero turns the switch on, so 0.5 counts as on here.
        if (target == KsParamTarget::Value)
            p->setValue(value != 0.0, caller);
        else if (target == KsParamTarget::Default)
            p->setDefault(value != 0.0);
    } else if (auto* p = dynamic_cast<KsModeParam*>(param)) {
        if (target == KsParamTarget::Value)
            p->setMode(int(value), caller);
    }
}

bool ksParamNamed(const KsParamSpec* param, const char* name)
{
    return param && param->name() == QLatin1String(name);
}

KsParamSpec* ksFindParam(const QList<KsParamSet*>& sets, const char* name)
{
    const QString wanted = QLatin1String(name);
    // The first set in list order that knows the name wins, so the order of the list decides
    // between duplicates.
    for (KsParamSet* set : sets)
        if (KsParamSpec* p = set->findParam(wanted))
            return p;
    return nullptr;
}

// Returns a new object with no owner set here, so the caller must take it over. A description of
// kind None gives null, which callers have to expect.
KsParamSpec* ksMakeFieldParam(const char* name, const KsFieldParam& spec, const char* context)
{
    KsParamSpec* param = nullptr;
    switch (spec.kind) {
    case KsFieldParam::None:
        return nullptr;
    case KsFieldParam::Int: {
        auto* p = new KsIntParam;
        // Fractions are cut off, so a step of 0.5 would arrive as 0; integer rows need whole
        // numbers.
        p->setRange(int(spec.low), int(spec.high), int(spec.step));
        param = p;
        break;
    }
    case KsFieldParam::Real: {
        auto* p = new KsFloatParam;
        p->setRange(float(spec.low), float(spec.high), float(spec.step), float(spec.snap));
        if (spec.format)
            p->setFormat(QString::fromLatin1(spec.format));
        param = p;
        break;
    }
    case KsFieldParam::Switch:
        param = new KsBoolParam;
        break;
    }
    param->setName(QString::fromLatin1(name));
    if (spec.label)
        param->setLabel(QCoreApplication::translate(context, spec.label));
    if (spec.help)
        param->setToolTip(QCoreApplication::translate(context, spec.help));
    return param;
}
