// Rewrites one file in a loop, alternating between two small versions,
// until it is killed. The writer is named by the first argument
// ("sidecar", "preset", "blob" or "embedded"), the folder by the second.
// Prints "ready" once the first version is in place.

#include "RewriteVersions.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    rewrite::Writer writer = rewrite::Writer::Sidecar;
    for (rewrite::Writer w : {rewrite::Writer::Sidecar, rewrite::Writer::Preset, rewrite::Writer::Blob,
                              rewrite::Writer::Embedded}) {
        if (std::strcmp(argv[1], rewrite::writerName(w)) == 0)
            writer = w;
    }
    initXmpToolkit();
    const QString folder = QString::fromLocal8Bit(argv[2]);
    for (int i = 0;; ++i) {
        rewrite::writeVersion(writer, folder, i % 2, 200);
        if (i == 0) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
