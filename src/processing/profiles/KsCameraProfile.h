#pragma once

#include "processing/profiles/KsSensorProfile.h"

// The camera profile of an image: whether it is in use, and its active
// sensor profile (the response curves of the sensor). The sensor
// profile's enabled flag follows the in-use flag.
class KsCameraProfile
{
public:
    KsCameraProfile() { m_sensorProfile.setEnabled(m_enabled); }

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled)
    {
        m_enabled = enabled;
        m_sensorProfile.setEnabled(enabled);
    }

    const KsSensorProfile& sensorProfile() const { return m_sensorProfile; }
    void setSensorProfile(const KsSensorProfile& profile)
    {
        m_sensorProfile = profile;
        m_sensorProfile.setEnabled(m_enabled);
    }

private:
    bool m_enabled = false;
    KsSensorProfile m_sensorProfile;
};
