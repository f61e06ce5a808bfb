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

// Created at static initialisation, before any thread runs. The suffix-set
// lock is always taken before the sidecar-set lock, never the other way.
KsCriticalSection g_suffixSetLock;
KsCriticalSection g_sidecarSetLock;

QSet<QString> g_rawSuffixes;
QSet<QString> g_rawFormats;
QSet<QString> g_sidecarSuffixes;
QSet<QString> g_readableSuffixes;
QSet<QString> g_imageSuffixes;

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
        g_rawSuffixes.insert(format.suffix.toLower());
        g_rawFormats.insert(format.name.toUpper());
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
    KsCriticalSectionLocker locker(g_suffixSetLock);
    if (set.isEmpty())
        fillRawSets();
    return set.contains(key);
}

} // namespace

bool isRawSuffix(const QString& suffix)
{
    return lookUpRaw(g_rawSuffixes, suffix.toLower());
}

bool isRawFormat(const QString& name)
{
    return lookUpRaw(g_rawFormats, name.toUpper());
}

bool isSidecarSuffix(const QString& suffix)
{
    KsCriticalSectionLocker locker(g_sidecarSetLock);
    if (g_sidecarSuffixes.isEmpty())
        g_sidecarSuffixes = {QStringLiteral("thm"), QStringLiteral("xmp"), QStringLiteral("xip")};
    return g_sidecarSuffixes.contains(suffix.toLower());
}

bool isReadableSuffix(const QString& suffix)
{
    KsCriticalSectionLocker locker(g_suffixSetLock);
    if (g_readableSuffixes.isEmpty())
        fillReadableSet(g_readableSuffixes, false);
    return g_readableSuffixes.contains(suffix.toLower());
}

bool isImageSuffix(const QString& suffix)
{
    KsCriticalSectionLocker locker(g_suffixSetLock);
    if (g_imageSuffixes.isEmpty()) {
        fillReadableSet(g_imageSuffixes, true);
        // Kinds the program lists as images but cannot open; GoPro's GPR is
        // a DNG whose VC-5 compression the raw decoder library cannot read.
        for (const char* extra : {"cr3", "x3f", "png", "jp2", "j2k", "psd", "gif", "bmp", "gpr"})
            g_imageSuffixes.insert(QLatin1String(extra));
    }
    return g_imageSuffixes.contains(suffix.toLower());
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
