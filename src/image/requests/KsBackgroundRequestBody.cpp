/*
 * Registers the request handle with Qt during static initialisation and passes a request's busy
 * mark on to its proxy.
 */
#include "image/requests/KsBackgroundRequestBody.h"

#include "image/requests/KsBackgroundRequest.h"

namespace {

[[maybe_unused]] const int g_requestType = qRegisterMetaType<KsBackgroundRequest>("KsBackgroundRequest");

} // namespace

KsBackgroundRequestBody::~KsBackgroundRequestBody() = default;

void KsBackgroundRequestBody::setBusy(bool busy)
{
    m_busy = busy ? 1 : 0;
    m_proxy.setBackgroundBusy(busy);
}
