#pragma once

#include "core/KsEx.h"

#include <QString>

// The message of the KsEx that the action throws; empty when it throws none.
template <class F>
QString messageOf(F&& action)
{
    try {
        action();
    } catch (const KsEx& e) {
        return e.message();
    }
    return QString();
}
