/*
 * Collects messages as tagged records in m_text and turns them back into HTML on request. Each
 * message passes through append, which also writes the record to the attached file, and then
 * raises its flag and signal. With a file attached, a text that grows too long loses its older
 * part and the file is rewritten to match. Text, flags and file share m_lock, which must be
 * re-entrant because attachLogFile calls detachLogFile while holding it. The global instance has
 * its own mutex and is published through an atomic pointer.
 */
#include "core/KsMessageLog.h"

#include "core/KsCriticalSectionLocker.h"
#include "core/KsHtmlPage.h"
#include "core/KsThreadIdentity.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Both count characters of m_text, not bytes of the file. Cutting back to about half leaves room
// for many messages before the next rewrite: a text of 100020 characters with a record starting at
// 50010 keeps its last 50010.
const int kCutLength = 100000;
const int kCutFrom = 50000;

std::atomic<KsMessageLog*> g_instance{nullptr};
std::mutex g_createMutex;
std::atomic<KsMessageLog::FatalErrorBox> g_fatalErrorBox{nullptr};

// Set while the log is being created, so that a Qt message raised by the
// creation itself does not try to create a second log.
thread_local bool t_creating = false;

const char* const kAccessibilityNoise = "QAccessibleWidget::rect: This implementation does not support subelements!";

// The first tag at or after from that starts a record (at the start of
// the text or right after a record's line feed).
int findRecordStart(const QString& text, QLatin1String tag, int from)
{
    for (int p = text.indexOf(tag, from); p >= 0; p = text.indexOf(tag, p + 1)) {
        if (p == 0 || text.at(p - 1) == QLatin1Char('\n'))
            return p;
    }
    return -1;
}

// The message comes from a record and is escaped already, so it goes in as it is. It is joined
// with + and not through arg(), so a percent sign in it is never taken for a placeholder.
QString recordHtml(const QString& kind, const QString& message)
{
    if (kind == QLatin1String("info"))
        return QStringLiteral("<p class=\"LogText\">") + message + QStringLiteral("</p>\n\n");
    const bool warn = kind == QLatin1String("warn");
    QString html = warn ? QStringLiteral("<br>") : QString();
    html += QStringLiteral("<table class=\"LogHeadingBackground\" width=\"100%\">\n");
    html += QStringLiteral("<tr><td width=\"100%\" align=\"center\">");
    html += warn ? QStringLiteral("<span class=\"LogWarningTag\">%1</span>").arg(KsMessageLog::tr("Warning"))
                 : QStringLiteral("<span class=\"LogErrorTag\">%1</span>").arg(KsMessageLog::tr("Error"));
    html += QStringLiteral("</td></tr>\n");
    html += QStringLiteral("<tr><td>") + QStringLiteral("<p class=\"LogText\">") + message
        + QStringLiteral("</p></td></tr>\n");
    html += QStringLiteral("</table><br>\n\n");
    if (!warn)
        html += QStringLiteral("<br>");
    return html;
}

} // namespace

KsMessageLog::KsMessageLog()
{
    clearLog();
}

KsMessageLog::~KsMessageLog()
{
    detachLogFile();
    // The global pointer is cleared only if it names this object, so destroying a separately built
    // log leaves the shared one in place. Once cleared, the next instance() call creates a new
    // log.
    KsMessageLog* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

KsMessageLog* KsMessageLog::instance()
{
    // The acquire load pairs with the release store below: a thread that sees the pointer also
    // sees the finished object, without taking the mutex.
    KsMessageLog* log = g_instance.load(std::memory_order_acquire);
    if (log)
        return log;
    std::lock_guard<std::mutex> guard(g_createMutex);
    // Another thread may have created the log while this one waited for the mutex.
    log = g_instance.load(std::memory_order_acquire);
    if (log)
        return log;
    // The handler can still be installed from an earlier log. A message raised now on this thread
    // would then come back into instance() and lock g_createMutex a second time.
    t_creating = true;
    log = new KsMessageLog;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (log->thread() == app->thread()) {
            log->setParent(app);
        } else {
            // Created by a worker: the application object's children may
            // only be changed on its own thread.
            log->moveToThread(app->thread());
            QMetaObject::invokeMethod(app, [log, app] { log->setParent(app); }, Qt::QueuedConnection);
        }
    }
    // The pointer is published before the handler goes in, so a message from another thread finds
    // the log ready.
    g_instance.store(log, std::memory_order_release);
    qInstallMessageHandler(ksQtMessageHandler);
    t_creating = false;
    return log;
}

// Escaping comes before the tags are added, so the tags stay recognisable to logHtml. The closing
// line feed is what findRecordStart relies on to find the next record. An unknown kind becomes an
// info record.
QString KsMessageLog::formatRecord(const QString& msg, int kind)
{
    const QString escaped = ksHtmlEscape(msg);
    switch (kind) {
    case Warning:
        return QStringLiteral("<warn>") + escaped + QStringLiteral("</warn>\n");
    case Error:
        return QStringLiteral("<error>") + escaped + QStringLiteral("</error>\n");
    default:
        return QStringLiteral("<info>") + escaped + QStringLiteral("</info>\n");
    }
}

void KsMessageLog::setFatalErrorBox(FatalErrorBox box)
{
    g_fatalErrorBox.store(box);
}

KsMessageLog::FatalErrorBox KsMessageLog::fatalErrorBox()
{
    return g_fatalErrorBox.load();
}

// The signal is emitted with m_lock held, so a directly connected slot runs inside the lock and
// other threads cannot log until it returns. The warning and error variants work the same way.
void KsMessageLog::logInfo(const QString& msg)
{
    KsCriticalSectionLocker locker(m_lock);
    append(msg, Info);
    m_infoFlag = true;
    emit haveInfo(msg);
}

void KsMessageLog::logWarning(const QString& msg)
{
    KsCriticalSectionLocker locker(m_lock);
    append(msg, Warning);
    m_warningFlag = true;
    emit haveWarning(msg);
}

void KsMessageLog::logError(const QString& msg)
{
    KsCriticalSectionLocker locker(m_lock);
    append(msg, Error);
    m_errorFlag = true;
    emit haveError(msg);
}

// The caller must hold m_lock.
void KsMessageLog::append(const QString& msg, int kind)
{
    const QString record = formatRecord(msg, kind);
    m_text += record;
    // The length limit applies only while a file is attached; without one the text is kept whole.
    if (!m_file)
        return;
    m_file->write(record.toUtf8());
    if (m_text.size() > kCutLength)
        cutText();
    // Cutting may have rewritten the file and failed to reopen it, which leaves m_file empty,
    // hence the second check.
    if (m_file)
        m_file->flush();
}

// Kinds are tried in turn, not by position: with a warning at 50100 and an information record at
// 60000, the cut falls at 60000. Called from append, with m_lock held and a file attached.
void KsMessageLog::cutText()
{
    int p = findRecordStart(m_text, QLatin1String("<info>"), kCutFrom);
    if (p < 0)
        p = findRecordStart(m_text, QLatin1String("<warn>"), kCutFrom);
    if (p < 0)
        p = findRecordStart(m_text, QLatin1String("<error>"), kCutFrom);
    // One huge record can span the whole range; the text then stays uncut rather than being split
    // inside a record.
    if (p < 0)
        return;
    m_text = m_text.mid(p);
    rewriteFile();
}

void KsMessageLog::rewriteFile()
{
    const QByteArray bytes = m_text.toUtf8();
    const QString path = m_file->fileName();
    // Replace the file through a temporary one, so that a crash during the
    // rewrite never leaves a half-written log; where the folder refuses
    // the temporary file, rewrite in place.
    QSaveFile replacement(path);
    if (replacement.open(QIODevice::WriteOnly) && replacement.write(bytes) == bytes.size()
        && replacement.commit()) {
        // After the commit the old handle still refers to the replaced file, so the path is opened
        // again. If that fails, the log goes on in memory alone.
        m_file->close();
        if (!m_file->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            m_file.reset();
            return;
        }
        m_file->seek(m_file->size());
        return;
    }
    // The new text overwrites the file from its start, and the resize then drops whatever remains
    // of a longer old content.
    m_file->seek(0);
    m_file->write(bytes);
    m_file->resize(bytes.size());
    m_file->seek(bytes.size());
}

void KsMessageLog::clearLog()
{
    KsCriticalSectionLocker locker(m_lock);
    m_text.clear();
    m_text.reserve(4096);
    m_infoFlag = m_warningFlag = m_errorFlag = false;
    if (m_file) {
        m_file->resize(0);
        m_file->seek(0);
    }
}

bool KsMessageLog::attachLogFile(const QString& path)
{
    KsCriticalSectionLocker locker(m_lock);
    // The previous file is let go before the new one is tried, so a failed attach leaves the log
    // with no file.
    detachLogFile();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return false;
    // Records read back from the file raise neither flags nor signals.
    QString contents = QString::fromUtf8(file->readAll());
    // A file cut off inside its last record must not swallow the next one.
    const bool endsInsideRecord = !contents.isEmpty() && !contents.endsWith(QLatin1Char('\n'));
    if (endsInsideRecord)
        contents += QLatin1Char('\n');
    const bool linesBeforeFile = !m_text.isEmpty();
    // The file's records are older, so they go in front of those logged before it was attached.
    m_text = contents + m_text;
    m_file = std::move(file);
    // Lines logged earlier are not in the file yet, so it is rewritten whole. Otherwise the file
    // already matches the text, apart from a line feed that may have been added, and writing goes
    // on at its end.
    if (linesBeforeFile) {
        rewriteFile();
    } else {
        m_file->seek(m_file->size());
        if (endsInsideRecord)
            m_file->write("\n");
    }
    return true;
}

void KsMessageLog::detachLogFile()
{
    KsCriticalSectionLocker locker(m_lock);
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
}

bool KsMessageLog::infoLogged()
{
    KsCriticalSectionLocker locker(m_lock);
    return m_infoFlag;
}

bool KsMessageLog::warningsLogged()
{
    KsCriticalSectionLocker locker(m_lock);
    return m_warningFlag;
}

bool KsMessageLog::errorsLogged()
{
    KsCriticalSectionLocker locker(m_lock);
    return m_errorFlag;
}

void KsMessageLog::resetLogFlags()
{
    KsCriticalSectionLocker locker(m_lock);
    m_infoFlag = m_warningFlag = m_errorFlag = false;
}

QString KsMessageLog::text()
{
    KsCriticalSectionLocker locker(m_lock);
    return m_text;
}

QString KsMessageLog::logHtml()
{
    KsCriticalSectionLocker locker(m_lock);
    // A message never holds an opening tag (messages are escaped), so a
    // record torn off in an old file cannot swallow the record after it.
    static const QRegularExpression records(
        QStringLiteral("<(info|warn|error)>((?:(?!<(?:info|warn|error)>).)*?)</\\1>"),
        QRegularExpression::DotMatchesEverythingOption);
    QString body;
    // Text outside a complete record is skipped. From "<info>ab", a line feed and
    // "<warn>c</warn>", only the warning c is shown, because a match may not run across another
    // opening tag.
    QRegularExpressionMatchIterator it = records.globalMatch(m_text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        body += recordHtml(match.captured(1), match.captured(2));
    }
    return ksHtmlPage(body, QStringLiteral("message_log.css"));
}

void ksQtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    (void)context;
    // The log is not usable yet on this thread, so the message goes to standard error.
    if (t_creating) {
        std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
        return;
    }
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        KsMessageLog::info(msg);
        break;
    case QtWarningMsg:
        if (!msg.contains(QLatin1String(kAccessibilityNoise), Qt::CaseInsensitive))
            KsMessageLog::warning(msg);
        break;
    case QtCriticalMsg:
        KsMessageLog::error(msg);
        break;
    case QtFatalMsg:
        // Logging comes first because append flushes the file, so the message is handed over
        // before the box opens and the process aborts.
        KsMessageLog::error(msg);
        if (ksIsGuiThread()) {
            if (KsMessageLog::FatalErrorBox box = KsMessageLog::fatalErrorBox())
                box(msg);
        }
        std::abort();
    }
}
