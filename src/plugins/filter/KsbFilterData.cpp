#include "plugins/filter/KsbFilterData.h"

#include "plugins/filter/KsbFilterPlugin.h"

KsbFilterData::KsbFilterData(KsbFilterPlugin* owner)
    : m_owner(owner)
{
}

KsbFilterData::~KsbFilterData() = default;

void KsbFilterData::markValid()
{
    signature = ValidSignature;
    version = CurrentVersion;
}

bool KsbFilterData::writeToDescriptor(KshFilterRecord* record)
{
    if (settings.isEmpty() || !record || !record->descriptorParameters)
        return true;
    const KshDescriptorSuite* suite = m_owner->descriptorSuite();
    KshDescriptorParameters* parameters = record->descriptorParameters;
    if (!suite) {
        m_owner->setResult(kshOtherFailure);
        return false;
    }
    if (parameters->descriptor) {
        KshDescriptor old = nullptr;
        if (suite->handleToDescriptor(parameters->descriptor, &old) != 0 || suite->release(old) != 0) {
            m_owner->setResult(kshOtherFailure);
            return false;
        }
    }
    if (!storeNewDescriptor(suite, parameters)) {
        m_owner->setResult(kshOtherFailure);
        return false;
    }
    parameters->recordInfo = kshRecordNone;
    return true;
}

bool KsbFilterData::storeNewDescriptor(const KshDescriptorSuite* suite, KshDescriptorParameters* parameters)
{
    KshDescriptor descriptor = nullptr;
    if (suite->make(&descriptor) != 0)
        return false;
    KshDescriptorHandle handle = nullptr;
    const bool stored = suite->putData(descriptor, KSH_FILTER_SETTINGS_KEY, int32_t(settings.size()),
                                       settings.constData()) == 0
                        && suite->asHandle(descriptor, &handle) == 0;
    // The handle holds the descriptor's contents; the descriptor itself is
    // released either way.
    suite->release(descriptor);
    if (!stored)
        return false;
    parameters->descriptor = handle;
    return true;
}
