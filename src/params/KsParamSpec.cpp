/*
 * Holds the state common to parameters and emits their change signals; value kinds store the new
 * value first and then call notifyChanged.
 */
#include "params/KsParamSpec.h"

#include <QMetaType>

namespace {

// Queued connections carry the parameter pointer by name.
void registerSignalTypes()
{
    // The static's initialiser runs once, at the first construction, even with several threads.
    static const bool registered = [] {
        qRegisterMetaType<KsParamSpec*>("KsParamSpec*");
        return true;
    }();
    (void)registered;
}

} // namespace

KsParamSpec::KsParamSpec(int type) : m_type(type), m_label(tr("Unnamed"))
{
    registerSignalTypes();
}

KsParamSpec::~KsParamSpec() = default;

void KsParamSpec::setEnabled(bool enabled, void* caller)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit enableStateChanged(this, caller);
}

void KsParamSpec::setNotify(bool on)
{
    m_notify = on;
}

void KsParamSpec::collectParams(QList<KsParamSpec*>& params)
{
    params.append(this);
}

void KsParamSpec::writeXmp(KsXMP&, const char*) const {}

void KsParamSpec::readXmp(const KsXMP&, const char*, void*) {}

void KsParamSpec::notifyChanged(void* caller)
{
    // A change made while notification is off is not signalled later.
    if (m_notify)
        emit paramChanged(this, caller);
}
