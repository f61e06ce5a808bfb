#pragma once

#include "core/KsRefCountBase.h"
#include "core/KsRefPtr.h"
#include "params/KsParamSpec.h"

class KsNoiseProfile;

// Holds the noise profile of a noise-reduction section, or none. The
// profile type belongs to a higher layer, so the parameter keeps it as a
// counted base pointer; the accessors are typed where they are used.
class KsNoiseProfileParam : public KsParamSpec
{
    Q_OBJECT
public:
    KsNoiseProfileParam();

    template <class Profile = KsNoiseProfile>
    KsRefPtr<Profile> profile() const
    {
        return KsRefPtr<Profile>(static_cast<Profile*>(m_profile.get()));
    }
    // Signalled when the held profile is replaced by another object.
    template <class Profile = KsNoiseProfile>
    void setProfile(const KsRefPtr<Profile>& profile, void* caller)
    {
        setProfileObject(profile.get(), caller);
    }
    bool hasProfile() const { return !m_profile.isNull(); }

private:
    void setProfileObject(KsRefCountBase* profile, void* caller);

    KsRefPtr<KsRefCountBase> m_profile;
};
