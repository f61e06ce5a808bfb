/*
 * Keeps an ordered list of owned parameters and passes state changes, collection and XMP access to
 * each in turn, so nested sets recurse through the same virtual calls.
 */
#include "params/KsParamSet.h"

KsParamSet::KsParamSet() : KsParamSpec(ParamSet) {}

KsParamSet::KsParamSet(int type) : KsParamSpec(type) {}

KsParamSet::~KsParamSet()
{
    qDeleteAll(m_params);
}

void KsParamSet::addParam(KsParamSpec* param)
{
    // A pointer listed twice would be deleted twice by the destructor.
    if (!param || m_params.contains(param))
        return;
    m_params.append(param);
}

KsParamSpec* KsParamSet::param(int index) const
{
    return index >= 0 && index < m_params.size() ? m_params.at(index) : nullptr;
}

KsParamSpec* KsParamSet::findParam(const QString& name) const
{
    for (KsParamSpec* p : m_params) {
        // A nested set's own name is tested before its members.
        if (p->name() == name)
            return p;
        if (auto* set = qobject_cast<KsParamSet*>(p)) {
            if (KsParamSpec* found = set->findParam(name))
                return found;
        }
    }
    return nullptr;
}

void KsParamSet::setEnabled(bool enabled, void* caller)
{
    KsParamSpec::setEnabled(enabled, caller);
    // Runs even when the set's own flag was already right, so a child switched singly is brought
    // back in line.
    for (KsParamSpec* p : m_params)
        p->setEnabled(enabled, caller);
}

void KsParamSet::setNotify(bool on)
{
    KsParamSpec::setNotify(on);
    for (KsParamSpec* p : m_params)
        p->setNotify(on);
}

void KsParamSet::collectParams(QList<KsParamSpec*>& params)
{
    for (KsParamSpec* p : m_params)
        p->collectParams(params);
}

void KsParamSet::writeXmp(KsXMP& xmp, const char* ns) const
{
    for (const KsParamSpec* p : m_params)
        p->writeXmp(xmp, ns);
}

void KsParamSet::readXmp(const KsXMP& xmp, const char* ns, void* caller)
{
    for (KsParamSpec* p : m_params)
        p->readXmp(xmp, ns, caller);
}
