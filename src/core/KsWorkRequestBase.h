#pragma once

#include "core/KsRefPtr.h"
#include "core/KsWorkRequestBody.h"

#include <QMetaType>

// Counted handle of a work request; the argument type of the queue's
// signals, registered with Qt so that queued connections can carry it.
// Handles compare by the body they point to.
class KsWorkRequestBase
{
public:
    KsWorkRequestBase() = default;
    KsWorkRequestBase(KsWorkRequestBody* body) : m_body(body) {}

    KsWorkRequestBody* body() const { return m_body.get(); }
    KsWorkRequestBody* operator->() const { return m_body.get(); }
    KsWorkRequestBody& operator*() const { return *m_body; }
    bool isNull() const { return m_body.isNull(); }
    explicit operator bool() const { return !m_body.isNull(); }

    friend bool operator==(const KsWorkRequestBase& a, const KsWorkRequestBase& b) { return a.m_body == b.m_body; }
    friend bool operator!=(const KsWorkRequestBase& a, const KsWorkRequestBase& b) { return a.m_body != b.m_body; }

private:
    KsRefPtr<KsWorkRequestBody> m_body;
};

Q_DECLARE_METATYPE(KsWorkRequestBase)
