#pragma once

#include "core/KsRefPtr.h"

// Counted handle of an image-level request body, the argument of the
// render queue's signals. A default-constructed handle holds a fresh,
// empty body (so Qt's meta-type system never hands out a null one);
// copying shares the body.
template <class Body>
class KsImageRequestHandle
{
public:
    KsImageRequestHandle() : m_body(new Body) {}
    explicit KsImageRequestHandle(Body* body) : m_body(body) {}

    Body* body() const { return m_body.get(); }
    Body* operator->() const { return m_body.get(); }
    bool isNull() const { return m_body.isNull(); }

    friend bool operator==(const KsImageRequestHandle& a, const KsImageRequestHandle& b) { return a.m_body == b.m_body; }

private:
    KsRefPtr<Body> m_body;
};
