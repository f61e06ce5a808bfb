/*
 * Loads one image's metadata into a fresh shared record and emits it on the queue, even after a
 * load that threw, unless the request was cancelled beforehand.
 */
#include "browser/KsBrowserMetadataRequest.h"

#include "browser/KsBrowserQueueRelay.h"
#include "browser/KsBrowserWorkQueue.h"
#include "formats/metadata/KsMetadata.h"

KsBrowserMetadataRequest::KsBrowserMetadataRequest(const QString& imagePath)
    : m_imagePath(imagePath)
{
}

void KsBrowserMetadataRequest::execute()
{
    if (isCancelled())
        return;
    QSharedPointer<KsMetadata> record(new KsMetadata);
    try {
        record->load(m_imagePath, 0);
    } catch (...) {
        // The record stays as far as it was loaded.
    }
    // Without a relay the record is freed on return.
    if (relay())
        relay()->withQueue([&](KsBrowserWorkQueue* q) { emit q->metadataReady(m_imagePath, record); });
}
