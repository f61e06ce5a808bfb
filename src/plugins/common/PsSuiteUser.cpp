#include "plugins/common/PsSuiteUser.h"

#include "bridge/protocol/KsbFrameLimits.h"

#include <cstring>

namespace {

// The suites in the order in which they are acquired, with the builds that
// acquire them.
struct SuiteEntry
{
    const char* name;
    int32_t version;
    bool filter;
    bool format;
};

const SuiteEntry suiteTable[] = {
    {KSH_GETPATH_SUITE, KSH_GETPATH_SUITE_VERSION, true, false},
    {KSH_CHANNELPORTS_SUITE, KSH_CHANNELPORTS_SUITE_VERSION, true, false},
    {KSH_BUFFER_SUITE, KSH_BUFFER_SUITE_VERSION, true, true},
    {KSH_DESCRIPTOR_SUITE, KSH_DESCRIPTOR_SUITE_VERSION, true, true},
    {KSH_SPACCESS_SUITE, KSH_SPACCESS_SUITE_VERSION, true, false},
    {KSH_HANDLE_SUITE, KSH_HANDLE_SUITE_VERSION, true, true},
};

} // namespace

PsSuiteUser::PsSuiteUser(Build build, int16_t selector, void* record)
    : m_build(build)
{
    acquireSuites(selector, record);
}

PsSuiteUser::~PsSuiteUser() = default;

KshFilterRecord* PsSuiteUser::filterRecord() const
{
    return m_filterRecord;
}

KshAboutRecord* PsSuiteUser::aboutRecord() const
{
    return m_aboutRecord;
}

KshFormatRecord* PsSuiteUser::formatRecord() const
{
    return m_formatRecord;
}

void PsSuiteUser::acquireSuites(int16_t selector, void* record)
{
    m_bufferSuite = nullptr;
    m_descriptorSuite = nullptr;
    m_spAccessSuite = nullptr;
    m_handleSuite = nullptr;
    m_propertyProcs = nullptr;
    m_bigDocument = nullptr;
    m_documentInfo = nullptr;
    m_basicSuite = nullptr;
    m_getPathSuite = nullptr;
    m_channelPorts = nullptr;
    m_missingSuite = false;
    m_aboutRecord = nullptr;
    m_filterRecord = nullptr;
    m_formatRecord = nullptr;
    if (!takeRecord(selector, record) || !m_basicSuite || !m_basicSuite->acquireSuite) {
        m_missingSuite = true;
        return;
    }
    acquireTable();
}

bool PsSuiteUser::takeRecord(int16_t selector, void* record)
{
    if (!record)
        return false;
    if (selector == kshFilterAbout) {
        m_aboutRecord = static_cast<KshAboutRecord*>(record);
        m_basicSuite = m_aboutRecord->sSPBasic;
        return true;
    }
    if (m_build == Build::Format) {
        m_formatRecord = static_cast<KshFormatRecord*>(record);
        m_basicSuite = m_formatRecord->sSPBasic;
        m_propertyProcs = m_formatRecord->propertyProcs;
        return true;
    }
    m_filterRecord = static_cast<KshFilterRecord*>(record);
    m_basicSuite = m_filterRecord->sSPBasic;
    m_bigDocument = m_filterRecord->bigDocumentData;
    m_propertyProcs = m_filterRecord->propertyProcs;
    if (!m_bigDocument)
        return false;
    // Every rectangle of this plug-in is in 32-bit coordinates.
    m_bigDocument->pluginUsing32BitCoordinates = 1;
    m_documentInfo = m_filterRecord->documentInfo;
    return m_documentInfo != nullptr;
}

void PsSuiteUser::acquireTable()
{
    for (size_t i = 0; i < sizeof(suiteTable) / sizeof(suiteTable[0]); ++i) {
        const SuiteEntry& entry = suiteTable[i];
        if (!(m_build == Build::Filter ? entry.filter : entry.format))
            continue;
        const void* suite = nullptr;
        if (m_basicSuite->acquireSuite(entry.name, entry.version, &suite) != 0 || !suite) {
            m_missingSuite = true;
            continue;
        }
        storeSuite(i, suite);
    }
}

void PsSuiteUser::storeSuite(size_t index, const void* suite)
{
    switch (index) {
    case 0:
        m_getPathSuite = static_cast<const KshGetPathSuite*>(suite);
        break;
    case 1:
        m_channelPorts = static_cast<const KshChannelPortsSuite*>(suite);
        break;
    case 2:
        m_bufferSuite = static_cast<const KshBufferSuite*>(suite);
        break;
    case 3:
        m_descriptorSuite = static_cast<const KshDescriptorSuite*>(suite);
        break;
    case 4:
        m_spAccessSuite = static_cast<const KshSpAccessSuite*>(suite);
        break;
    default:
        m_handleSuite = static_cast<const KshHandleSuite*>(suite);
        break;
    }
}

bool PsSuiteUser::getDocumentProperty(uint32_t key, QByteArray& bytes)
{
    if (!m_propertyProcs || !m_propertyProcs->getPropertyProc || !m_handleSuite)
        return false;
    intptr_t simple = 0;
    KshHandle handle = nullptr;
    if (m_propertyProcs->getPropertyProc(KSH_PROPERTY_SIGNATURE, key, 0, &simple, &handle) != 0 || !handle)
        return false;
    const int32_t size = m_handleSuite->getSize(handle);
    bool ok = false;
    if (size >= 0 && size <= KsbFrameLimits::MaxByteBlock) {
        char* address = nullptr;
        m_handleSuite->setLock(handle, 1, &address, nullptr);
        if (address) {
            bytes = QByteArray(address, size);
            ok = true;
        }
        m_handleSuite->setLock(handle, 0, nullptr, nullptr);
    }
    m_handleSuite->dispose(handle);
    return ok;
}

bool PsSuiteUser::putDocumentProperty(uint32_t key, const uint8_t* bytes, int32_t size)
{
    if (size <= 0)
        return true;
    if (!bytes || !m_propertyProcs || !m_propertyProcs->setPropertyProc || !m_handleSuite)
        return false;
    KshHandle handle = m_handleSuite->newHandle(size);
    if (!handle)
        return false;
    char* address = nullptr;
    m_handleSuite->setLock(handle, 1, &address, nullptr);
    bool ok = false;
    if (address) {
        std::memcpy(address, bytes, size_t(size));
        m_handleSuite->setLock(handle, 0, nullptr, nullptr);
        ok = m_propertyProcs->setPropertyProc(KSH_PROPERTY_SIGNATURE, key, 0, 0, handle) == 0;
    }
    // The host copies what it accepts; the handle stays ours either way.
    m_handleSuite->dispose(handle);
    return ok;
}

bool PsSuiteUser::getExifData(ksb::SvExifData& exif)
{
    QByteArray bytes;
    if (!getDocumentProperty(KSH_PROPERTY_EXIF, bytes))
        return false;
    exif.resize(int32_t(bytes.size()), bytes.constData());
    return true;
}

bool PsSuiteUser::putExifData(ksb::SvExifData exif)
{
    return putDocumentProperty(KSH_PROPERTY_EXIF, exif.data(), exif.byteCount());
}

bool PsSuiteUser::getXmpData(ksb::SvXmpData& xmp)
{
    QByteArray bytes;
    if (!getDocumentProperty(KSH_PROPERTY_XMP, bytes))
        return false;
    xmp.resize(int32_t(bytes.size()), bytes.constData());
    return true;
}

bool PsSuiteUser::putXmpData(ksb::SvXmpData xmp)
{
    return putDocumentProperty(KSH_PROPERTY_XMP, xmp.data(), xmp.byteCount());
}
