#include "bridge/protocol/KsbTransactionRegistry.h"
#include "plugins/common/KsbCpuProbe.h"
#include "plugins/common/KsbMessageBox.h"
#include "plugins/filter/KsbFilterPlugin.h"
#include "plugins/host/KshPluginProperties.h"

#define KSB_EXPORT __attribute__((visibility("default")))

extern "C" {

// What the host reads before it calls the plug-in.
KSB_EXPORT extern const KshPluginProperties SorvanePluginProperties;
const KshPluginProperties SorvanePluginProperties = {
    KSH_PROPERTIES_SIGNATURE,
    KSH_PROPERTIES_VERSION,
    KSH_KIND_FILTER,
    "Sorvane Filter Plugin...",
    "Ardenfield",
    1,
    0,
    "PluginMain",
    KSH_MODE_RGB,
    "in (PSHOP_ImageMode, RGBMode, RGB48Mode, RGB96Mode)",
    2000000,
    2000000,
    1,
    KSH_FOURCC('g', 'z', 'Q', 'd'),
    KSH_FOURCC('g', 'z', 'Q', 'd'),
    "sorvaneFilterPluginAc7e1f",
};

KSB_EXPORT void PluginMain(int16_t selector, KshFilterRecord* record, intptr_t* data, int16_t* result);

} // extern "C"

namespace {

// The processor probe sets the byte streams' alignment once, when the
// library is loaded.
__attribute__((constructor)) void probeProcessorOnLoad()
{
    ksbDetectCpu();
}

void showOnHost(void* userData, const char* text)
{
    auto* platform = static_cast<KshPlatformData*>(userData);
    platform->showMessage(platform->owner, text);
}

// Messages of one call go to the host's sink, when its record names one;
// the record is the host's for that call only, so the sink goes with it.
class MessageSinkScope
{
public:
    MessageSinkScope(int16_t selector, void* record)
    {
        KshPlatformData* platform = nullptr;
        if (record) {
            platform = selector == kshFilterAbout ? static_cast<KshAboutRecord*>(record)->platformData
                                                  : static_cast<KshFilterRecord*>(record)->platformData;
        }
        if (platform && platform->showMessage)
            ksbSetMessageSink(showOnHost, platform);
    }
    ~MessageSinkScope() { ksbSetMessageSink(nullptr, nullptr); }
    MessageSinkScope(const MessageSinkScope&) = delete;
    MessageSinkScope& operator=(const MessageSinkScope&) = delete;
};

} // namespace

void PluginMain(int16_t selector, KshFilterRecord* record, intptr_t* data, int16_t* result)
{
    try {
        ksbInitTransactions();
        if (!data) {
            if (result)
                *result = kshOtherFailure;
            return;
        }
        const MessageSinkScope sink(selector, record);
        auto* plugin = reinterpret_cast<KsbFilterPlugin*>(*data);
        if (!plugin) {
            plugin = new KsbFilterPlugin(selector, record, data, result);
            *data = reinterpret_cast<intptr_t>(plugin);
        }
        if (plugin->setCall(selector, record, data, result) && plugin->dispatch()) {
            if (result)
                *result = int16_t(plugin->result());
            if (plugin->result() == 0 && selector != kshFilterAbout && selector != kshFilterFinish)
                return;
        } else if (result && *result == 0) {
            *result = kshOtherFailure;
        }
        *data = 0;
        delete plugin;
    } catch (...) {
        if (result)
            *result = kshEntryException;
    }
}
