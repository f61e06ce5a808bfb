#pragma once

#include "plugins/host/KshFilterRecord.h"
#include "plugins/host/KshTypes.h"

#include <cstdint>

// What the entry points of both plug-ins share: the plug-in object lives
// in the host's data slot between calls, and no exception leaves a call.

// The platform data of a call's record; an about call brings an about
// record, any other call the plug-in's own record.
template <typename Record>
KshPlatformData* ksbCallPlatform(bool aboutCall, void* record)
{
    if (!record)
        return nullptr;
    return aboutCall ? static_cast<KshAboutRecord*>(record)->platformData : static_cast<Record*>(record)->platformData;
}

template <typename Plugin>
Plugin* ksbPluginInSlot(const intptr_t* data)
{
    return reinterpret_cast<Plugin*>(*data);
}

// The object in the slot, made for this call when there is none yet.
template <typename Plugin, typename Record>
Plugin* ksbPluginForCall(int16_t selector, Record* record, intptr_t* data, int16_t* result)
{
    auto* plugin = ksbPluginInSlot<Plugin>(data);
    if (!plugin) {
        plugin = new Plugin(selector, record, data, result);
        *data = reinterpret_cast<intptr_t>(plugin);
    }
    return plugin;
}

// Empties the slot and deletes the object that was in it.
template <typename Plugin>
void ksbDeletePluginInSlot(intptr_t* data)
{
    auto* plugin = ksbPluginInSlot<Plugin>(data);
    *data = 0;
    delete plugin;
}

// Runs one call; an exception that reaches here becomes the call's result.
template <typename Call>
void ksbRunEntryCall(int16_t* result, Call call) noexcept
{
    try {
        call();
    } catch (...) {
        if (result)
            *result = kshEntryException;
    }
}
