#pragma once

#include "plugins/host/KshPlatform.h"

// Registers the wait dialog's cancel with the host for as long as it
// lives, when the host's platform data offers a cancel source.
class KsbCancelWatch
{
public:
    explicit KsbCancelWatch(KshPlatformData* platform);
    ~KsbCancelWatch();
    KsbCancelWatch(const KsbCancelWatch&) = delete;
    KsbCancelWatch& operator=(const KsbCancelWatch&) = delete;

private:
    KshPlatformData* m_platform;
};
