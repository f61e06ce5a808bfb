#include "plugins/common/KsbMessageSinkScope.h"

#include "plugins/common/KsbMessageBox.h"

namespace {

void showOnHost(void* userData, const char* text)
{
    auto* platform = static_cast<KshPlatformData*>(userData);
    platform->showMessage(platform->owner, text);
}

} // namespace

KsbMessageSinkScope::KsbMessageSinkScope(KshPlatformData* platform)
{
    if (platform && platform->showMessage)
        ksbSetMessageSink(showOnHost, platform);
}

KsbMessageSinkScope::~KsbMessageSinkScope()
{
    ksbSetMessageSink(nullptr, nullptr);
}
