/*
 * Wraps Qt's event delivery so that an exception from a handler becomes a log entry and, when no
 * box is pending, an error box. notify catches, exceptionText words the message, and report logs
 * it and queues showReport. m_boxPending spans the time from queueing until the box is closed.
 */
#include "app/KsCustomApp.h"

#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "widgets/KsMessageBox.h"

#include <QFileOpenEvent>
#include <QMetaObject>

KsCustomApp::KsCustomApp(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

KsCustomApp::~KsCustomApp() = default;

bool KsCustomApp::notify(QObject* receiver, QEvent* event)
{
    try {
        // Without a hand-off, a file-open event takes the normal Qt path.
        if (event->type() == QEvent::FileOpen && m_handOff) {
            m_handOff({static_cast<QFileOpenEvent*>(event)->file()});
            return true;
        }
        return QApplication::notify(receiver, event);
    } catch (const KsEx& ex) {
        report(exceptionText(receiver, event, ex.message()));
    } catch (const std::exception& ex) {
        report(exceptionText(receiver, event, QString::fromLocal8Bit(ex.what())));
    } catch (...) {
        report(exceptionText(receiver, event, QStringLiteral("Unknown exception")));
    }
    return false;
}

QString KsCustomApp::exceptionText(QObject* receiver, QEvent* event, const QString& what)
{
    const char* className = receiver ? receiver->metaObject()->className() : "none";
    return QStringLiteral("Uncaught exception (Event type %1, class %2): %3")
        .arg(static_cast<int>(event->type()))
        .arg(QString::fromLatin1(className), what);
}

void KsCustomApp::report(const QString& text)
{
    KsMessageLog::error(text);
    if (m_boxPending)
        return;
    // Set before the call is queued, so a second exception that arrives before the box opens is
    // only logged.
    m_boxPending = true;
    QMetaObject::invokeMethod(this, [this, text] { showReport(text); }, Qt::QueuedConnection);
}

void KsCustomApp::showReport(const QString& text)
{
    KsApplication* app = KsApplication::instance();
    QWidget* parent = app ? app->mainWindow(-1) : nullptr;
    // Escaped so that a character such as < in the message is not read as markup.
    KsMessageBox::showError(parent, text.toHtmlEscaped(), QStringLiteral("Error"));
    m_boxPending = false;
}
