// Stores browser cache records in a loop until it is killed, printing one
// line per call that has returned: "<sequence>". With "stale" as the mode
// it also marks the previews stale and invalidates the files; with
// "subfolder" it also saves and touches subfolder previews.
//
// Usage: cache_store_helper <app data folder> <image folder> <settings
// folder> <first sequence> <store|stale|subfolder>

#include "CacheKillRecords.h"
#include "browser/KsBrowserCache.h"
#include "formats/parsers/KsFileParsers.h"
#include "numerics/KsXmpToolkit.h"

#include <QCoreApplication>
#include <QSettings>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 6)
        return 2;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromLocal8Bit(argv[3]));
    const QString images = QString::fromLocal8Bit(argv[2]);
    const bool stale = QByteArray(argv[5]) == "stale";
    const bool subfolder = QByteArray(argv[5]) == "subfolder";
    initXmpToolkit();
    ksRegisterFileParsers();
    KsBrowserCache* cache = KsBrowserCache::instance();
    cache->open(QString::fromLocal8Bit(argv[1]));
    for (long seq = atol(argv[4]);; ++seq) {
        const KsKillRecord r = ksKillRecord(images, seq);
        cache->insertPreview(r.image, r.sizeClass, r.preview);
        if (stale && seq % 5 == 0)
            cache->markPreviewsStale(r.image);
        if (stale && seq % 11 == 0)
            cache->invalidateFile(r.image);
        if (subfolder && !cache->saveSubfolderPreview(r.image, ksKillSubfolderPreview(seq)))
            return 3;
        if (subfolder && seq % 3 == 0)
            cache->touchSubfolderPreview(KsBrowserCache::subfolderPreviewPath(r.image));
        printf("%ld\n", seq);
        fflush(stdout);
    }
}
