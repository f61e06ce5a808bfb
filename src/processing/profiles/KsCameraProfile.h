#pragma once

#include "processing/profiles/KsSensorProfile.h"

// The camera profile of an image: whether it is in use, and its active
// sensor profile (the response curves of the sensor).
class KsCameraProfile
{
public:
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    const KsSensorProfile& sensorProfile() const { return m_sensorProfile; }
    void setSensorProfile(const KsSensorProfile& profile) { m_sensorProfile = profile; }

private:
    bool m_enabled = false;
    KsSensorProfile m_sensorProfile;
};
