/*
 * Supplies the tools the plug-in tests share: a capture of Qt's log, both partners of a scripted
 * conversation, malformed frames and a check of built modules. In a conversation ScriptedServer
 * writes a string transaction, the client under test passes it to RecordingProcessor, and the
 * "re:" reply travels back to read(), where stringOf() unpacks it. acceptClient() has to succeed
 * before the server's other calls, because it creates the stream and the socket they use. Values
 * that other threads also touch, the log and the processor's records, are reached under a mutex
 * and handed out as copies.
 */
#include "PluginTestSupport.h"

#include "bridge/protocol/KsbBridgePort.h"
#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/KsbTran.h"
#include "bridge/protocol/KsbTransactionCatalogue.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "bridge/protocol/TD_clienttype.h"
#include "bridge/protocol/TD_qstring.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <random>

namespace {

// Returns an empty string when the tool cannot be started or does not finish within a minute.
QString runTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000))
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

void expectOnlyAllowedLibraries(const QString& modulePath)
{
    for (const QString& line :
         runTool(QStringLiteral("readelf"), {QStringLiteral("-d"), modulePath}).split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1String("(NEEDED)")))
            continue;
        // Compared by part of the name, so the version does not matter: "libm.so" also accepts
        // "libm.so.6". The sanitizer runtimes are listed because this check runs in sanitized
        // builds too.
        const bool allowed = line.contains(QLatin1String("libQt5Core.so")) || line.contains(QLatin1String("libstdc++"))
                             || line.contains(QLatin1String("libgcc_s")) || line.contains(QLatin1String("libc.so"))
                             || line.contains(QLatin1String("libm.so")) || line.contains(QLatin1String("ld-linux"))
                             || line.contains(QLatin1String("libasan")) || line.contains(QLatin1String("libtsan"))
                             || line.contains(QLatin1String("libubsan"));
        EXPECT_TRUE(allowed) << line.toStdString();
    }
}

// A line of nm looks like "0000000000001139 T name". Counted from 0, field 2 onwards is the name,
// so address and type letter fall away.
QStringList definedSymbols(const QString& modulePath)
{
    QStringList defined;
    for (const QString& line :
         runTool(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), modulePath})
             .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        defined << line.section(QLatin1Char(' '), 2);
    // Sorted by character code, capitals before small letters; the expected list must have the
    // same order to compare equal.
    defined.sort();
    return defined;
}

// At file scope because Qt's message handler is a plain function without a user pointer. Only one
// LogCapture may therefore exist at a time: a second would clear the first one's lines and replace
// g_previous with collect itself.
std::mutex g_logMutex;
QStringList g_log;
QtMessageHandler g_previous = nullptr;

// Runs on whichever thread logs. The text is not passed on to the previous handler, so it is not
// printed while a capture exists.
void collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::lock_guard<std::mutex> guard(g_logMutex);
    g_log << text;
}

} // namespace

LogCapture::LogCapture()
{
    {
        // Cleared before the handler is installed, so no line logged after that point is lost.
        std::lock_guard<std::mutex> guard(g_logMutex);
        g_log.clear();
    }
    g_previous = qInstallMessageHandler(collect);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(g_previous);
}

// A copy of its own, never one that shares the list with the log: a shared
// list is detached or grown in place by the next logging thread after a
// plain (unordered) look at its use count, so the reader's walk through its
// copy and that thread's append would not be ordered. The texts are copied
// as well, so that nothing the caller holds is shared with another thread.
QStringList LogCapture::lines()
{
    std::lock_guard<std::mutex> guard(g_logMutex);
    QStringList copy;
    copy.reserve(g_log.size());
    for (const QString& line : qAsConst(g_log))
        copy.append(QString(line.constData(), line.size()));
    return copy;
}

int LogCapture::count(const QString& text)
{
    return lines().count(text);
}

bool LogCapture::contains(const QString& part)
{
    for (const QString& line : lines())
        if (line.contains(part))
            return true;
    return false;
}

KsbTranPtr stringTransaction(const QString& text)
{
    TD_qstring payload;
    payload.setStr(text);
    return ksbCreateTransaction(KsbTID_QString, nullptr, &payload);
}

QString stringOf(const KsbTranPtr& tran)
{
    auto* form = dynamic_cast<KsbTran<KsbTID_QString, TD_qstring>*>(tran.transaction());
    return form ? form->payload()->str() : QStringLiteral("<none>");
}

ScriptedServer::ScriptedServer()
{
    m_listener.bindPort(ksbBridgePort());
    // Connections are completed by the system from here on, so a test can connect its client first
    // and call acceptClient() afterwards on the same thread.
    m_listener.listen(4);
}

int ScriptedServer::acceptClient()
{
    // The stream refers to the socket by plain pointer, so it goes before the socket is replaced.
    m_stream.reset();
    m_client.reset(m_listener.accept(20));
    if (!m_client)
        return -1;
    m_client->setTimeouts(20, 0);
    m_stream.reset(new KsSocketStream(m_client.get()));
    // The announcement is consumed here, so the next read() returns the client's first transaction
    // after it. The -1 stands for no client as well as for a first frame of another type.
    const KsbTranPtr announcement = read();
    auto* type = dynamic_cast<KsbTran_clientType*>(announcement.transaction());
    return type ? type->payload()->clientType() : -1;
}

KsbTranPtr ScriptedServer::read()
{
    try {
        return ksbReceiveTransaction(*m_stream);
    } catch (...) {
        // Any failure, a closed connection or a broken frame alike, becomes an empty pointer
        // instead of an exception in the test.
        return KsbTranPtr();
    }
}

void ScriptedServer::write(const KsbTranPtr& tran)
{
    tran.transaction()->write(*m_stream);
    m_stream->flush(false);
}

// Sends the bytes as they are, without building a frame around them, which lets a test send cut or
// malformed ones.
void ScriptedServer::writeBytes(const QByteArray& bytes)
{
    m_stream->write(bytes.constData(), uint32_t(bytes.size()));
    m_stream->flush(false);
}

void ScriptedServer::closeClient()
{
    // The listener stays open, so another client can be accepted afterwards.
    m_stream.reset();
    m_client.reset();
}

bool ScriptedServer::waitClientClosed()
{
    return waitFor([this] {
        try {
            return !m_client->isConnected();
        } catch (...) {
            // An error while asking counts as closed too; false means that the waiting time ran
            // out.
            return true;
        }
    });
}

void RecordingProcessor::dispatchTransaction(KsbTranSC channel, KsbTranPtr tran)
{
    const QString text = stringOf(tran);
    {
        // The text is recorded before the reply is sent, so a test that has read the reply finds
        // it in texts(). The lock ends before the send, so a slow socket does not hold up the
        // readers.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_texts << text;
        m_thread = std::this_thread::get_id();
    }
    if (text == QLatin1String("stop"))
        channel.shutdown();
    if (!channel.send(stringTransaction(QStringLiteral("re:") + text))) {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_replyFailures;
    }
}

QStringList RecordingProcessor::texts()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_texts;
}

int RecordingProcessor::replyFailures()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_replyFailures;
}

// Before the first transaction this is a default id, which equals that of no running thread.
std::thread::id RecordingProcessor::lastThread()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_thread;
}

std::vector<Hostile> hostileFrames()
{
    // With a fixed seed the generator yields the same sequence in every run, so a failure on the
    // random bytes can be repeated.
    std::mt19937 random(132);
    QByteArray noise(1, char(0xff));
    for (int i = 0; i < 200; ++i)
        noise.append(char(random() & 0xff));
    return {
        {"header cut after 3 bytes", hexBytes("0001 00")},
        {"pixel put cut inside its buffer",
         hexBytes("000d 00000000 01 01 00 00000000 00000000 00000010 00000010 10 00000200") + QByteArray(100, 'x')},
        {"string length", hexBytes("0001 00000000 ffffffff 616263")},
        {"list count", hexBytes("0016 00000000 3b9aca00 00000000")},
        {"string in a list", hexBytes("0016 00000000 00000001 7fffffff")},
        {"byte block", hexBytes("0012 00000000 01 7fffffff 00")},
        {"bufSize", hexBytes("000d 00000000 01 01 00 00000000 00000000 00000001 00000001 08 ffffffff 00")},
        {"bits", hexBytes("000d 00000000 01 01 00 00000000 00000000 00000001 00000001 0c 00000002 0000")},
        {"inconsistent pixmap", hexBytes("000d 00000000 01 01 00 00000000 00000000 00000100 00000100 10 00000064 00")},
        {"rectangle beyond 64 bits",
         hexBytes("000d 00000000 01 01 00 00000000 00000000 ffffffff ffffffff 20 00000010 00")},
        {"pixel request far outside", hexBytes("000b 00000000 01 00000000 80000000 80000000 7fffffff 7fffffff")},
        {"inverted mask request", hexBytes("000e 00000000 00000010 00000010 00000000 00000000")},
        {"unknown id", hexBytes("0023 00000000") + stringFrame("behind")},
        {"random bytes", noise},
        {"nothing at all", QByteArray()},
    };
}


void expectModuleNeedsAndExports(const QString& modulePath, const QStringList& exports)
{
    // The skip leaves only this function, not the calling test.
    if (QStandardPaths::findExecutable(QStringLiteral("readelf")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("nm")).isEmpty())
        GTEST_SKIP() << "binutils are not installed";
    expectOnlyAllowedLibraries(modulePath);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers add symbols of their own to every library.
    GTEST_SKIP() << "the exported symbols are those of a sanitized build";
#endif
    // Whole lists are compared, so an additional symbol fails the check just as a missing one
    // does.
    EXPECT_EQ(definedSymbols(modulePath), exports);
}
