// A stand-in for the main program and for a second plug-in process.
//
// Without arguments it is the program that a launcher starts: it appends
// "start <pid>" to the file named by KS_STUB_RECORD, waits KS_STUB_DELAY_MS,
// then serves the bridge port, appending "type <n>" for each client's
// announced type, until KS_STUB_RECORD with ".stop" appended exists or a
// minute has passed.
//
// "hold <file>" takes the launch lock, writes "held" to the file and then
// holds it until it is killed or its input ends (the test that started it
// has gone). "ping <exe> <file>" runs the
// launcher with the executable and a short budget and writes "1" or "0".
#include "bridge/protocol/KsbBridgePort.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "bridge/protocol/KsbTran.h"
#include "bridge/protocol/TD_clienttype.h"
#include "bridge/protocol/KsbTransactionCatalogue.h"
#include "core/KsLockFile.h"
#include "io/KsSocketStream.h"
#include "io/KsTcpSocketDevice.h"
#include "plugins/common/KsbLauncher.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

void append(const QString& path, const QByteArray& line)
{
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(line + '\n');
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int serve()
{
    const QString record = qEnvironmentVariable("KS_STUB_RECORD");
    append(record, "start " + QByteArray::number(qint64(::getpid())));
    sleepMs(qEnvironmentVariableIntValue("KS_STUB_DELAY_MS"));
    ksbInitTransactions();
    KsTcpSocketDevice listener;
    try {
        listener.bindPort(ksbBridgePort());
        listener.listen(8);
    } catch (...) {
        append(record, "bindfailed");
        return 1;
    }
    QElapsedTimer life;
    life.start();
    while (life.elapsed() < 60000 && !QFile::exists(record + QStringLiteral(".stop"))) {
        std::unique_ptr<KsTcpSocketDevice> client(listener.accept(1));
        if (!client)
            continue;
        try {
            client->setTimeouts(5, 0);
            KsSocketStream stream(client.get());
            const KsbTranPtr tran = ksbReceiveTransaction(stream);
            auto* type = dynamic_cast<KsbTran_clientType*>(tran.transaction());
            append(record, "type " + QByteArray::number(type ? type->payload()->clientType() : -1));
        } catch (...) {
            append(record, "type -1");
        }
    }
    return 0;
}

int hold(const char* file)
{
    KsLockFile lock(KsLockFile::runtimePath(QStringLiteral("sorvane-launch.lock")));
    if (!lock.open() || !lock.lock())
        return 1;
    append(QString::fromLocal8Bit(file), "held");
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

int ping(const char* exe, const char* file)
{
    KsbLaunchBudget budget;
    budget.connectTimeoutUs = 200000;
    budget.sleepMs = 100;
    budget.pings = 100;
    budget.lockWaitMs = 30000;
    ksbSetLaunchBudget(budget);
    ksbInitTransactions();
    ksbSetExePath(QString::fromLocal8Bit(exe));
    const bool answered = ksbPingServer();
    append(QString::fromLocal8Bit(file), answered ? "1" : "0");
    return answered ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 1)
        return serve();
    if (argc == 3 && std::strcmp(argv[1], "hold") == 0)
        return hold(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "ping") == 0)
        return ping(argv[2], argv[3]);
    std::fprintf(stderr, "usage: launch_helper [hold <file> | ping <exe> <file>]\n");
    return 2;
}
