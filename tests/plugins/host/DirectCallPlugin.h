#pragma once

#include "plugins/host/TestHost.h"

#include <cstdint>

// The host's data slot and result, made before the plug-in writes to them.
struct DirectCallSlots
{
    intptr_t data = 0;
    int16_t callResult = 0;
};

// A plug-in object called directly, as its entry point calls it, with the
// test host's record of the plug-in's kind (RecordOf names the record).
template <class Plugin, auto RecordOf>
class DirectCallPlugin : private DirectCallSlots, public Plugin
{
public:
    DirectCallPlugin(TestHost& host, int16_t selector)
        : Plugin(selector, (host.*RecordOf)(), &data, &callResult)
    {
    }
    bool call(TestHost& host, int16_t selector)
    {
        return this->setCall(selector, (host.*RecordOf)(), &data, &callResult) && this->dispatch();
    }
};
