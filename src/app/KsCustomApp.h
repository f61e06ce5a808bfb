#pragma once

#include <QApplication>
#include <QStringList>

#include <functional>

// The program's Qt application object. No exception leaves an event
// handler: each is reported in an error box, shown from a queued call so
// that the failing handler has returned first, and the event loop goes on.
// While a box is open, further exceptions are only logged, so a handler
// that throws on every paint never stacks box upon box. File-open events
// go to the installed hand-off.
class KsCustomApp : public QApplication
{
    Q_OBJECT

public:
    KsCustomApp(int& argc, char** argv);
    ~KsCustomApp() override;

    bool notify(QObject* receiver, QEvent* event) override;

    using FileHandOff = std::function<void(const QStringList& paths)>;
    void setFileHandOff(FileHandOff handOff) { m_handOff = std::move(handOff); }

    // The text of the box for an exception in a handler.
    static QString exceptionText(QObject* receiver, QEvent* event, const QString& what);

private:
    void report(const QString& text);
    void showReport(const QString& text);

    FileHandOff m_handOff;
    bool m_boxPending = false;
};
