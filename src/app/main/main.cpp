#include "app/main/KsAppMain.h"
#include "core/KsSingleInstance.h"

#include <QString>
#include <QStringList>

// The program entry: one running copy per user. A later start hands its
// arguments to the running copy and exits at once.
int ksMain(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    KsSingleInstance guard;
    if (!guard.acquire())
        return guard.forwardArguments(argc, argv);

    KsAppMain app(arguments, &guard);
    return app.run(argc, argv);
}

int main(int argc, char** argv)
{
    return ksMain(argc, argv);
}
