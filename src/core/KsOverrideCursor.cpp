#include "core/KsOverrideCursor.h"

#include <QGuiApplication>

namespace
{
bool hasGuiApplication() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }
} // namespace

KsOverrideCursor::KsOverrideCursor()
{
    if (hasGuiApplication()) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_active = true;
    }
}

KsOverrideCursor::KsOverrideCursor(const QCursor& cursor)
{
    // Without a GUI application (command-line tools, engine tests) there is
    // no cursor to change.
    if (hasGuiApplication()) {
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
