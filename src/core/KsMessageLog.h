#pragma once

#include "core/KsCriticalSection.h"

#include <QObject>
#include <QString>

#include <memory>

class QFile;

// The application log: one process-wide object that any thread writes
// information, warning and error lines to. It keeps the whole log as
// tagged records in memory, mirrors them into a log file when one is
// attached, raises a flag and a signal per kind and renders the records
// as an HTML page. Qt's diagnostics reach it through its message handler.
//
// Messages are escaped as they go into a record, so a record always ends
// where it was written to end, and text from files and images can never
// reach a rich-text view as markup.
class KsMessageLog : public QObject
{
    Q_OBJECT

public:
    enum Kind { Info = 0, Warning = 1, Error = 2 };

    KsMessageLog();
    ~KsMessageLog() override;

    // The process-wide log, created on first use with the Qt application
    // object (when there is one) as its parent; creating it installs the
    // Qt message handler.
    static KsMessageLog* instance();

    static void info(const QString& msg) { instance()->logInfo(msg); }
    static void warning(const QString& msg) { instance()->logWarning(msg); }
    static void error(const QString& msg) { instance()->logError(msg); }
    static void clear() { instance()->clearLog(); }
    static bool setLogFile(const QString& path) { return instance()->attachLogFile(path); }
    static void closeLogFile() { instance()->detachLogFile(); }
    static bool hasInfo() { return instance()->infoLogged(); }
    static bool hasWarnings() { return instance()->warningsLogged(); }
    static bool hasErrors() { return instance()->errorsLogged(); }
    static void resetFlags() { instance()->resetLogFlags(); }
    static QString toHtml() { return instance()->logHtml(); }
    static QString formatRecord(const QString& msg, int kind);

    // Shows a fatal Qt message to the user on the GUI thread; installed by
    // the widget kit, which this layer cannot reach itself.
    using FatalErrorBox = void (*)(const QString& message);
    static void setFatalErrorBox(FatalErrorBox box);
    static FatalErrorBox fatalErrorBox();

    void logInfo(const QString& msg);
    void logWarning(const QString& msg);
    void logError(const QString& msg);
    void clearLog();
    bool attachLogFile(const QString& path);
    void detachLogFile();
    bool infoLogged();
    bool warningsLogged();
    bool errorsLogged();
    void resetLogFlags();
    QString logHtml();

    // The log text, the records one after another.
    QString text();

signals:
    void haveWarning(QString msg);
    void haveInfo(QString msg);
    void haveError(QString msg);

private:
    void append(const QString& msg, int kind);
    void cutText();
    void rewriteFile();

    KsCriticalSection m_lock;
    QString m_text;
    bool m_infoFlag = false;
    bool m_warningFlag = false;
    bool m_errorFlag = false;
    std::unique_ptr<QFile> m_file;
};

// Routes Qt's diagnostics into the log; installed by KsMessageLog::instance.
void ksQtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg);
