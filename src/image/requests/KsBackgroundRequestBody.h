#pragma once

#include "core/KsRefCountBase.h"
#include "image/document/KsImageProxy.h"

#include <cstdint>

// A piece of background work about one image file, as the image manager's
// background queue holds it and the browser's background strip lists it.
// Its busy mark is passed on to the proxy, whose thumbnail cells draw it.
class KsBackgroundRequestBody : public KsRefCountBase
{
public:
    KsBackgroundRequestBody() = default;
    explicit KsBackgroundRequestBody(const KsImageProxy& proxy) : m_proxy(proxy) {}
    ~KsBackgroundRequestBody() override;

    KsImageProxy proxy() const { return m_proxy; }
    bool isBusy() const { return m_busy != 0; }
    // Changed under the image manager's queue lock.
    void setBusy(bool busy);

private:
    KsImageProxy m_proxy;
    int32_t m_busy = 0;
};
