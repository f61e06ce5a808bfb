#include "app/KsFileHandOff.h"
#include "app/main/KsAppMain.h"
#include "core/KsSingleInstance.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace {

// The running copy reads file names relative to its own working folder:
// they go over whole.
int forwardWithWholePaths(KsSingleInstance& guard, const QStringList& arguments, char* program)
{
    std::vector<QByteArray> entries;
    for (const QString& argument : KsFileHandOff::withWholePaths(arguments))
        entries.push_back(argument.toLocal8Bit());
    std::vector<char*> argv{program};
    for (QByteArray& entry : entries)
        argv.push_back(entry.data());
    argv.push_back(nullptr);
    return guard.forwardArguments(int(argv.size()) - 1, argv.data());
}

} // namespace

// The program entry: one running copy per user. A later start hands its
// arguments to the running copy and exits at once.
int ksMain(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    KsSingleInstance guard;
    if (!guard.acquire())
        return forwardWithWholePaths(guard, arguments, argv[0]);

    KsAppMain app(arguments, &guard);
    return app.run(argc, argv);
}

int main(int argc, char** argv)
{
    return ksMain(argc, argv);
}
