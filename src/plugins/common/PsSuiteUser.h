#pragma once

#include "bridge/protocol/KsbByteBlock.h"
#include "plugins/host/KshFilterRecord.h"
#include "plugins/host/KshFormatRecord.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Keeps the record that the host passed with the current call and the
// host's suites that the plug-in acquired through that record's basic
// suite. Selector 0 (About) comes with an about record; every other
// selector with a filter record (filter plug-in) or a format record
// (format plug-in). A suite or record that the host does not give sets
// missingSuite; nothing here throws and nothing is released back to the
// host. The suites stay valid for the plug-in object's life.
class PsSuiteUser
{
public:
    enum class Build
    {
        Filter,
        Format
    };

    PsSuiteUser(Build build, int16_t selector, void* record);
    virtual ~PsSuiteUser();

    PsSuiteUser(const PsSuiteUser&) = delete;
    PsSuiteUser& operator=(const PsSuiteUser&) = delete;

    virtual KshFilterRecord* filterRecord() const;
    virtual KshAboutRecord* aboutRecord() const;
    virtual KshFormatRecord* formatRecord() const;

    bool missingSuite() const { return m_missingSuite; }

    // The document's EXIF and XMP packets, through the document
    // properties below.
    virtual bool getExifData(ksb::SvExifData& exif);
    virtual bool putExifData(ksb::SvExifData exif);
    virtual bool getXmpData(ksb::SvXmpData& xmp);
    virtual bool putXmpData(ksb::SvXmpData xmp);

protected:
    // Clears every suite and record, stores the record of the selector's
    // kind and acquires the suites of this build in their fixed order.
    void acquireSuites(int16_t selector, void* record);

    // A document property of signature '8BIM' through the property
    // procedures and the Handle suite: false when the host has none or
    // cannot give it. Putting nothing succeeds without a call; the handle
    // made for a put is disposed of after the host has copied it.
    bool getDocumentProperty(uint32_t key, QByteArray& bytes);
    bool putDocumentProperty(uint32_t key, const uint8_t* bytes, int32_t size);

    const KshBufferSuite* m_bufferSuite = nullptr;
    const KshDescriptorSuite* m_descriptorSuite = nullptr;
    const KshSpAccessSuite* m_spAccessSuite = nullptr;
    const KshHandleSuite* m_handleSuite = nullptr;
    KshPropertyProcs* m_propertyProcs = nullptr;
    KshBigDocument* m_bigDocument = nullptr;
    KshDocumentDesc* m_documentInfo = nullptr;
    KshBasicSuite* m_basicSuite = nullptr;
    const KshGetPathSuite* m_getPathSuite = nullptr;
    const KshChannelPortsSuite* m_channelPorts = nullptr;
    bool m_missingSuite = false;
    KshAboutRecord* m_aboutRecord = nullptr;
    KshFilterRecord* m_filterRecord = nullptr;
    KshFormatRecord* m_formatRecord = nullptr;

private:
    // Stores the record's basic suite and the records it points to; false
    // when a record that this build needs is missing.
    bool takeRecord(int16_t selector, void* record);
    void acquireTable();
    // Stores the suite of the table's entry index in its slot.
    void storeSuite(size_t index, const void* suite);

    Build m_build;
};
