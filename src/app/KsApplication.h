#pragma once

#include <QList>
#include <QObject>

class QWidget;

// The application object: one per process, reachable from everywhere
// through instance(). It owns the list of main windows.
class KsApplication : public QObject
{
    Q_OBJECT

public:
    KsApplication();
    ~KsApplication() override;

    // The application object, or null before it exists.
    static KsApplication* instance();

    // The main window in the slot, or the first one when the slot is
    // negative or beyond the last; null while there is none.
    QWidget* mainWindow(int slot) const;
    void addMainWindow(QWidget* window);
    void removeMainWindow(QWidget* window);

private:
    QList<QWidget*> m_mainWindows;
};
