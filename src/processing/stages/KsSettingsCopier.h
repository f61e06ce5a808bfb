#pragma once

#include "numerics/KsXMP.h"

#include <QString>

// What the stages' group copies share: a property of the source packet is
// copied into the destination with its type, and only when the source has
// it, so nothing outside the copied groups is touched.
struct KsSettingsCopier
{
    const char* sourceNs;
    const KsXMP& source;
    const char* destinationNs;
    KsXMP& destination;

    void copyInt(const char* name) const
    {
        int v = 0;
        if (source.getInt(sourceNs, name, v))
            destination.setInt(destinationNs, name, v);
    }
    void copyBool(const char* name) const
    {
        bool v = false;
        if (source.getBool(sourceNs, name, v))
            destination.setBool(destinationNs, name, v);
    }
    void copyFloat(const char* name) const
    {
        double v = 0.0;
        if (source.getFloat(sourceNs, name, v))
            destination.setFloat(destinationNs, name, v);
    }
    void copyString(const char* name) const
    {
        QString v;
        if (source.getString(sourceNs, name, v))
            destination.setString(destinationNs, name, v);
    }
};
