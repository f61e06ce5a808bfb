#include "formats/metadata/KsFileTypePredicates.h"

#include "core/KsCriticalSection.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsPathUtils.h"
#include "formats/metadata/KsFileFormat.h"
#include "formats/metadata/KsFormatDetection.h"
#include "io/KsByteStream.h"
#include "io/KsMemoryMappedStream.h"

#include <QSet>
#include <QStringList>

#include <memory>

namespace {

// The suffix sets and their locks, made at the first test and never
// destroyed: the listing threads test suffixes, and the sets must not go
// with the other statics while such a thread is still ending. The
// suffix-set lock is always taken before the sidecar-set lock, never the
// other way.
struct SuffixTables
{
    KsCriticalSection suffixSetLock;
    KsCriticalSection sidecarSetLock;
    QSet<QString> rawSuffixes;
    QSet<QString> rawFormats;
    QSet<QString> sidecarSuffixes;
    QSet<QString> readableSuffixes;
    QSet<QString> imageSuffixes;
};

SuffixTables& tables()
{
    static auto* const kept = new SuffixTables;
    return *kept;
}

const char* const kRawMime = "image/x-raw";

// Formats that the table lists but no reader of the program opens (HD
// Photo and its older name). They stay image suffixes, like "png", but
// are neither raw nor readable: the program would only fail on them.
bool hasNoReader(const KsFileFormat& format)
{
    return format.name == QLatin1String("HDP") || format.name == QLatin1String("WDP");
}

void fillRawSets()
{
    for (const KsFileFormat& format : allFileFormats()) {
        if (format.mimeType != QLatin1String(kRawMime) || hasNoReader(format))
            continue;
        tables().rawSuffixes.insert(format.suffix.toLower());
        tables().rawFormats.insert(format.name.toUpper());
    }
}

void fillReadableSet(QSet<QString>& set, bool includeUnreadable)
{
    for (const KsFileFormat& format : allFileFormats()) {
        if (isSidecarSuffix(format.suffix))
            continue;
        if (hasNoReader(format) && !includeUnreadable)
            continue;
        set.insert(format.suffix.toLower());
    }
}

bool lookUpRaw(QSet<QString>& set, const QString& key)
{
    KsCriticalSectionLocker locker(tables().suffixSetLock);
    if (set.isEmpty())
        fillRawSets();
    return set.contains(key);
}

} // namespace

bool isRawSuffix(const QString& suffix)
{
    return lookUpRaw(tables().rawSuffixes, suffix.toLower());
}

bool isRawFormat(const QString& name)
{
    return lookUpRaw(tables().rawFormats, name.toUpper());
}

bool isSidecarSuffix(const QString& suffix)
{
    SuffixTables& t = tables();
    KsCriticalSectionLocker locker(t.sidecarSetLock);
    if (t.sidecarSuffixes.isEmpty())
        t.sidecarSuffixes = {QStringLiteral("thm"), QStringLiteral("xmp"), QStringLiteral("xip")};
    return t.sidecarSuffixes.contains(suffix.toLower());
}

bool isReadableSuffix(const QString& suffix)
{
    SuffixTables& t = tables();
    KsCriticalSectionLocker locker(t.suffixSetLock);
    if (t.readableSuffixes.isEmpty())
        fillReadableSet(t.readableSuffixes, false);
    return t.readableSuffixes.contains(suffix.toLower());
}

bool isImageSuffix(const QString& suffix)
{
    SuffixTables& t = tables();
    KsCriticalSectionLocker locker(t.suffixSetLock);
    if (t.imageSuffixes.isEmpty()) {
        fillReadableSet(t.imageSuffixes, true);
        // Kinds the program lists as images but cannot open; GoPro's GPR is
        // a DNG whose VC-5 compression the raw decoder library cannot read.
        for (const char* extra : {"cr3", "x3f", "png", "jp2", "j2k", "psd", "gif", "bmp", "gpr"})
            t.imageSuffixes.insert(QLatin1String(extra));
    }
    return t.imageSuffixes.contains(suffix.toLower());
}

bool isRawFile(const QString& path)
{
    const QString suffix = ksFileExtension(path, QString());
    if (ksPathsEqual(suffix, QStringLiteral("tif")) || ksPathsEqual(suffix, QStringLiteral("tiff"))) {
        std::unique_ptr<KsByteStream> stream(ksOpenReadStream(path, true));
        const QString name = detectFileFormat(*stream, suffix).name;
        if (name == QLatin1String("CR2") || name == QLatin1String("IIQ"))
            return true;
    }
    return isRawSuffix(suffix);
}
