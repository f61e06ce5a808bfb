#pragma once

#include <QRect>

class QWidget;

// The place and size an inspector dialog had when it last closed, kept
// under a pair of settings keys. The modal run centres the dialog before it
// shows it, so the stored place is applied from the dialog's show event.
class KsInspectorPlace
{
public:
    KsInspectorPlace(const char* posKey, const char* sizeKey);

    // Reads the stored place; nothing is applied when none was stored.
    void load();
    // Moves the dialog to the loaded place once, fitted to the screen.
    void apply(QWidget* dialog);
    // Stores the dialog's present place and size.
    void save(const QWidget* dialog) const;

private:
    const char* m_posKey;
    const char* m_sizeKey;
    QRect m_stored;
};
