#pragma once

#include <QCursor>

// Holds the application's override cursor for a scope: the constructor sets
// it, release() restores it early, and the destructor restores it only when
// the holder still holds it. Holders nest as Qt's cursor stack does.
// GUI thread only.
class KsOverrideCursor
{
public:
    explicit KsOverrideCursor(const QCursor& cursor = QCursor(Qt::WaitCursor));
    ~KsOverrideCursor();
    KsOverrideCursor(const KsOverrideCursor&) = delete;
    KsOverrideCursor& operator=(const KsOverrideCursor&) = delete;

    void release();
    bool isActive() const { return m_active; }

private:
    bool m_active = false;
};
