#pragma once

#include "plugins/host/KshPlatform.h"

// Messages of one call go to the host's sink, when its record names one;
// the record is the host's for that call only, so the sink goes with it.
class KsbMessageSinkScope
{
public:
    explicit KsbMessageSinkScope(KshPlatformData* platform);
    ~KsbMessageSinkScope();
    KsbMessageSinkScope(const KsbMessageSinkScope&) = delete;
    KsbMessageSinkScope& operator=(const KsbMessageSinkScope&) = delete;
};
