// Writes the shared settings entries as the main program does, from a
// process of its own: the executable's path and version (arguments 1 and
// 2) and the format plug-in's suffixes (the remaining arguments).
#include "bridge/protocol/KsbSettings.h"

#include <QString>
#include <QStringList>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    ksbWriteExeEntries(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    QStringList suffixes;
    for (int i = 3; i < argc; ++i)
        suffixes << QString::fromLocal8Bit(argv[i]);
    setPsFormatPluginFileExtensions(suffixes);
    return 0;
}
