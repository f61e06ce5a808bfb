#include "bridge/protocol/KsbTransactionRegistry.h"
#include "plugins/common/KsbCpuProbe.h"
#include "plugins/common/KsbEntryPoint.h"
#include "plugins/common/KsbMessageSinkScope.h"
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

// One call: the plug-in object stays in the slot between calls; a new
// file filter call starts with a new one.
void runFormatCall(int16_t selector, KshFormatRecord* record, intptr_t* data, int16_t* result)
{
    if (result)
        *result = 0;
    ksbInitTransactions();
    if (!data || !result) {
        if (result)
            *result = kshOtherFailure;
        return;
    }
    const KsbMessageSinkScope sink(ksbCallPlatform<KshFormatRecord>(selector == kshFormatAbout, record));
    if (selector == kshFormatFilterFile && ksbPluginInSlot<KsbFormatPlugin>(data))
        ksbDeletePluginInSlot<KsbFormatPlugin>(data);
    auto* plugin = ksbPluginForCall<KsbFormatPlugin>(selector, record, data, result);
    if (plugin->setCall(selector, record, data, result) && plugin->dispatch())
        *result = int16_t(plugin->result() & 0xFFFF);
    else if (*result == 0)
        *result = kshOtherFailure;
}

} // namespace

void SvFormatMain(int16_t selector, KshFormatRecord* record, intptr_t* data, int16_t* result)
{
    ksbRunEntryCall(result, [&] { runFormatCall(selector, record, data, result); });
}
