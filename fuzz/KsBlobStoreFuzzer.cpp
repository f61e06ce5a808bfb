// Fuzz entry for the named-blob store's item files (profiles, charts and
// other items that users import): the bytes are one item's file, which is
// read, described and listed. Every input must read, be passed over or
// throw KsEx.
#include "FuzzFiles.h"

#include "core/KsEx.h"
#include "io/KsBlobManager.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (16u << 20))
        return 0;
    const QString folder = ksFuzzFolder() + QStringLiteral("/blobs");
    static const bool made = QDir().mkpath(folder);
    (void)made;
    KsBlobManager store(folder, QStringLiteral("blob"));
    const QString name = QStringLiteral("Item");
    if (ksFuzzWriteFile(QStringLiteral("blobs/") + store.blobPath(name).section(QLatin1Char('/'), -1), data, size)
            .isEmpty())
        return 0;
    try {
        store.read(name);
    } catch (const KsEx&) {
    }
    try {
        store.readInfo(store.blobPath(name), name);
    } catch (const KsEx&) {
    }
    try {
        store.list(folder);
    } catch (const KsEx&) {
    }
    return 0;
}
