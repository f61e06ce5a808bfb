#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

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

    // The existing documentation folders: "doc/" followed by the language
    // code, then "doc/" itself, beside the program and in each of the four
    // folders above it, in that order.
    static QStringList docSearchPaths();

private:
    QList<QWidget*> m_mainWindows;
};
