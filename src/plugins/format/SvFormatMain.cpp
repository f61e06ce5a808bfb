#include "bridge/protocol/KsbTransactionRegistry.h"
#include "plugins/common/KsbCpuProbe.h"
#include "plugins/common/KsbMessageBox.h"
#include "plugins/format/KsbFormatPlugin.h"
#include "plugins/host/KshPluginProperties.h"

#define KSB_EXPORT __attribute__((visibility("default")))

extern "C" {

// What the host reads before it calls the plug-in; the full announcement
// is the property list of KsbFormatResources.
KSB_EXPORT extern const KshPluginProperties SorvanePluginProperties;
const KshPluginProperties SorvanePluginProperties = {
    KSH_PROPERTIES_SIGNATURE,
    KSH_PROPERTIES_VERSION,
    KSH_KIND_FORMAT,
    "Sorvane",
    "Ardenfield",
    1,
    0,
    "SvFormatMain",
    KSH_MODE_RGB,
    "",
    0,
    0,
    0,
    KSH_FOURCC('g', 'Q', 'd', 'f'),
    KSH_FOURCC('n', 'u', 'l', 'l'),
    "7-3f9a2c-b81e05-c4d7a9-e2036b-5d18f4",
};

KSB_EXPORT void SvFormatMain(int16_t selector, KshFormatRecord* record, intptr_t* data, int16_t* result);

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

// Messages of one call go to the host's sink, when its record names one.
class MessageSinkScope
{
public:
    MessageSinkScope(int16_t selector, void* record)
    {
        KshPlatformData* platform = nullptr;
        if (record) {
            platform = selector == kshFormatAbout ? static_cast<KshAboutRecord*>(record)->platformData
                                                  : static_cast<KshFormatRecord*>(record)->platformData;
        }
        if (platform && platform->showMessage)
            ksbSetMessageSink(showOnHost, platform);
    }
    ~MessageSinkScope() { ksbSetMessageSink(nullptr, nullptr); }
    MessageSinkScope(const MessageSinkScope&) = delete;
    MessageSinkScope& operator=(const MessageSinkScope&) = delete;
};

} // namespace

void SvFormatMain(int16_t selector, KshFormatRecord* record, intptr_t* data, int16_t* result)
{
    try {
        if (result)
            *result = 0;
        ksbInitTransactions();
        if (!data || !result) {
            if (result)
                *result = kshOtherFailure;
            return;
        }
        const MessageSinkScope sink(selector, record);
        auto* plugin = reinterpret_cast<KsbFormatPlugin*>(*data);
        if (plugin && selector == kshFormatFilterFile) {
            *data = 0;
            delete plugin;
            plugin = nullptr;
        }
        if (!plugin) {
            plugin = new KsbFormatPlugin(selector, record, data, result);
            *data = reinterpret_cast<intptr_t>(plugin);
        }
        if (plugin->setCall(selector, record, data, result) && plugin->dispatch())
            *result = int16_t(plugin->result() & 0xFFFF);
        else if (*result == 0)
            *result = kshOtherFailure;
    } catch (...) {
        if (result)
            *result = kshEntryException;
    }
}
