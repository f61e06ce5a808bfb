/*
 * Carries a dialog's position and size from one run to the next through QSettings: load() reads
 * them, apply() uses them once and save() writes them back.
 */
#include "profiler/KsInspectorPlace.h"

#include "app/KsApplication.h"

#include <QSettings>
#include <QWidget>

namespace {
const int kNoPlace = 9999999;
}

KsInspectorPlace::KsInspectorPlace(const char* posKey, const char* sizeKey)
    : m_posKey(posKey), m_sizeKey(sizeKey)
{
}

void KsInspectorPlace::load()
{
    QSettings settings;
    const QPoint storedPos = settings.value(QLatin1String(m_posKey), QPoint(kNoPlace, kNoPlace)).toPoint();
    const QSize size = settings.value(QLatin1String(m_sizeKey), QSize(kNoPlace, kNoPlace)).toSize();
    // A missing position reads as 9999999, fails this test and leaves a null rectangle, which
    // apply() skips.
    m_stored = storedPos.x() < kNoPlace ? QRect(storedPos, size) : QRect();
}

void KsInspectorPlace::apply(QWidget* dialog)
{
    if (!m_stored.isValid())
        return;
    dialog->resize(m_stored.size());
    dialog->move(m_stored.topLeft());
    KsApplication::fitWidgetToScreen(dialog, nullptr, false);
    // Emptied so that a later show event does not undo the user's own move.
    m_stored = QRect();
}

void KsInspectorPlace::save(const QWidget* dialog) const
{
    QSettings settings;
    settings.setValue(QLatin1String(m_posKey), dialog->pos());
    settings.setValue(QLatin1String(m_sizeKey), QSize(dialog->geometry().width(), dialog->geometry().height()));
}
