#pragma once

#include "plugins/common/PsFilterData.h"
#include "plugins/host/KshFilterRecord.h"

#include <QByteArray>

#include <cstdint>

class KsbFilterPlugin;

// The filter's parameter block, kept inside the plug-in object for one
// run: a stamp (signature and version) and the main program's settings
// of this run, which are opaque here and travel in the action's
// descriptor under the key 'svWF'.
class KsbFilterData : public PsFilterData
{
public:
    static constexpr uint32_t ValidSignature = 0x8421DEAD;
    static constexpr int32_t CurrentVersion = 1;

    explicit KsbFilterData(KsbFilterPlugin* owner);
    ~KsbFilterData() override;

    void markValid();
    bool isValid() const { return signature == ValidSignature && version == CurrentVersion; }

    // Stores the settings as the action's descriptor (recordInfo 2); true
    // when there is nothing to store. A failing host call sets the
    // plug-in's result to 2 and gives false.
    bool writeToDescriptor(KshFilterRecord* record);

    uint32_t signature = ValidSignature;
    int32_t version = CurrentVersion;
    // The settings bytes; their count is the settings size.
    QByteArray settings;

private:
    // Puts the settings into a new descriptor and stores it as a handle.
    bool storeNewDescriptor(const KshDescriptorSuite* suite, KshDescriptorParameters* parameters);

    KsbFilterPlugin* m_owner;
};
