// A second copy of the program for the single-instance tests:
//   single_instance_helper <identifier> forward <arguments...>
//     exits with the guard's exit code, or 3 when it found no running copy;
//   single_instance_helper <identifier> hold
//     becomes the running copy, prints "ready" and waits to be killed.
#include "core/KsSingleInstance.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    KsSingleInstance guard(QString::fromLocal8Bit(argv[1]));
    const bool first = guard.acquire();
    if (!first)
        return guard.forwardArguments(argc - 2, argv + 2);
    if (std::strcmp(argv[2], "hold") != 0)
        return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
