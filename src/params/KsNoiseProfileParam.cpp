/*
 * Holds one profile and signals its replacement; identity is the pointer, not the content.
 */
#include "params/KsNoiseProfileParam.h"

KsNoiseProfileParam::KsNoiseProfileParam() : KsParamSpec(NoiseProfileParam) {}

void KsNoiseProfileParam::setProfileObject(KsRefCountBase* profile, void* caller)
{
    if (profile == m_profile.get())
        return;
    m_profile = profile;
    notifyChanged(caller);
}
