#pragma once

#include "core/KsGUID.h"

// Key of the RGB-to-RGB transform cache: source and destination profile
// GUIDs, in this order, so (A, B) and (B, A) are different keys.
struct KsGUIDPair
{
    KsGUID source;
    KsGUID destination;

    bool operator==(const KsGUIDPair& other) const
    {
        return source == other.source && destination == other.destination;
    }
};

inline uint qHash(const KsGUIDPair& key, uint seed = 0)
{
    return (key.source.hash() ^ key.destination.hash()) ^ seed;
}
