#pragma once

#include "ServerTestSupport.h"

#include "bridge/protocol/KsbTranPtr.h"
#include "io/KsSocketStream.h"
#include "io/KsTcpSocketDevice.h"
#include "plugins/common/KsbTransactionProcessorBase.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>
#include <ostream>
#include <mutex>
#include <thread>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Collects the debug output of every thread while it exists.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines();
    int count(const QString& text);
    bool contains(const QString& part);
};

KsbTranPtr stringTransaction(const QString& text);
// The text of a string transaction, or "<none>".
QString stringOf(const KsbTranPtr& tran);

// A server end of our own on the test port: accepts one client and reads
// and writes whole frames through the protocol's stream.
class ScriptedServer
{
public:
    ScriptedServer();
    // Accepts the next client and reads its announcement; the type or -1.
    int acceptClient();
    KsbTranPtr read();
    void write(const KsbTranPtr& tran);
    void writeBytes(const QByteArray& bytes);
    // True once the client has closed its end.
    bool waitClientClosed();
    // Closes this end of the accepted client's connection.
    void closeClient();
    KsTcpSocketDevice& listener() { return m_listener; }

private:
    KsTcpSocketDevice m_listener;
    std::unique_ptr<KsTcpSocketDevice> m_client;
    std::unique_ptr<KsSocketStream> m_stream;
};

// Records every dispatched transaction's text and the thread it came on,
// and answers each string with "re:" and the text. The text "stop" also
// asks the channel to shut down.
class RecordingProcessor : public KsbTransactionProcessorBase
{
public:
    void dispatchTransaction(KsbTranSC channel, KsbTranPtr tran) override;
    QStringList texts();
    int replyFailures();
    std::thread::id lastThread();

private:
    std::mutex m_mutex;
    QStringList m_texts;
    int m_replyFailures = 0;
    std::thread::id m_thread;
};

// Frames that no sound main program sends, each followed by the end of the
// connection. The lengths are those the frame limits refuse before
// allocating.
struct Hostile
{
    const char* name;
    QByteArray bytes;
};
std::vector<Hostile> hostileFrames();

// Checks a plug-in module as the host loads it: it needs only Qt Core and
// the runtimes, and exports just the given symbols (in sorted order).
// Skips the test where binutils are missing or the build is sanitized, so
// it is the last check of a test.
void expectModuleNeedsAndExports(const QString& modulePath, const QStringList& exports);
