#include "browser/KsBrowserRequest.h"

#include "browser/KsBrowserQueueRelay.h"

KsBrowserRequest::KsBrowserRequest() = default;

KsBrowserRequest::~KsBrowserRequest() = default;

// A copy is a new request: not cancelled, and owned by no queue until it
// is submitted.
KsBrowserRequest::KsBrowserRequest(const KsBrowserRequest&)
{
}

void KsBrowserRequest::setOwner(KsBrowserWorkQueue* queue, const std::shared_ptr<KsBrowserQueueRelay>& relay)
{
    m_queue = queue;
    m_relay = relay;
}
