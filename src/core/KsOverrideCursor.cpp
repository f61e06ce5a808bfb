#include "core/KsOverrideCursor.h"

#include <QGuiApplication>

KsOverrideCursor::KsOverrideCursor(const QCursor& cursor)
{
    // Without a GUI application (command-line tools, engine tests) there is
    // no cursor to change.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(cursor);
        m_active = true;
    }
}

KsOverrideCursor::~KsOverrideCursor()
{
    release();
}

void KsOverrideCursor::release()
{
    if (m_active) {
        m_active = false;
        QGuiApplication::restoreOverrideCursor();
    }
}
