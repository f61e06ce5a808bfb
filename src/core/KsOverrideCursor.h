#pragma once

#include <QCursor>

// Holds the application's override cursor for a scope: the constructor sets
// it, release() restores it early, and the destructor restores it only when
// the holder still holds it. Holders nest as Qt's cursor stack does.
// GUI thread only.
class KsOverrideCursor
{
public:
    // The wait cursor. The cursor is made only when there is a GUI
    // application: making one without it is fatal.
    KsOverrideCursor();
    explicit KsOverrideCursor(const QCursor& cursor);
    ~KsOverrideCursor();
    KsOverrideCursor(const KsOverrideCursor&) = delete;
    KsOverrideCursor& operator=(const KsOverrideCursor&) = delete;

    void release();
    bool isActive() const { return m_active; }

private:
    bool m_active = false;
};
