#pragma once

#include "formats/metadata/KsItemBase.h"

// A metadata value with its priority, state and stamp. Every instance is a
// distinct run-time type, so items of two enumerations never copy into
// each other although both hold a number.
template <typename T>
class KsItem : public KsItemBase
{
public:
    // The prioritised store: taken when the item is not set or the
    // priority is at least the held one. The stamp is never touched.
    void set(const T& v, int priority)
    {
        if (m_state != Set || priority >= m_priority) {
            value = v;
            m_priority = priority;
            m_state = Set;
        }
    }

    T valueOr(const T& fallback) const { return m_state == Set ? value : fallback; }

    void copyFrom(const KsItemBase& other) override
    {
        const auto* same = dynamic_cast<const KsItem<T>*>(&other);
        if (!same)
            return;
        KsItemBase::copyFrom(other);
        value = same->value;
    }

    // Read only while the state is Set.
    T value{};
};
