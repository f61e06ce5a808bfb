// Opening the raw original of an edited (rendered) file in its place.

#include "image/manager/KsImageManager.h"

#include "core/KsOverrideCursor.h"
#include "core/KsPathUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Edited names that derive from the original's base name, in the order
// they are tried; the first group is the original's base name.
const QList<QRegularExpression>& derivedNamePatterns()
{
    static const QList<QRegularExpression> patterns = [] {
        const QRegularExpression::PatternOption anyCase = QRegularExpression::CaseInsensitiveOption;
        return QList<QRegularExpression>{
            QRegularExpression(QStringLiteral("^(.+)_v(\\d+)$"), anyCase),
            QRegularExpression(QStringLiteral("^(.+)-(\\d+)$"), anyCase),
            QRegularExpression(QStringLiteral("^(.+) \\((\\d+)\\)$"), anyCase),
            QRegularExpression(QStringLiteral("^(.+)-Edit(.*)$"), anyCase),
            QRegularExpression(QStringLiteral("^(.+)_edit(.*)$"), anyCase),
            QRegularExpression(QStringLiteral("^([^-]+)-(.+)$")),
        };
    }();
    return patterns;
}

// A name as the XMP gives it may only name a file beside the edited one:
// no separator, no "." or "..", no control character.
bool isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// The folder above, up to its last separator; "/" above a top-level
// folder, nothing above the root.
QString folderAbove(const QString& folder)
{
    const QString parent = ksParentPath(folder);
    if (!parent.isEmpty())
        return parent;
    const bool topLevel = folder.startsWith(QLatin1Char('/')) && QDir::cleanPath(folder) != QLatin1String("/");
    return topLevel ? QStringLiteral("/") : QString();
}

QString inFolder(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The name filter "<prefix>.*", matched as text without regard to letter
// case; nothing in the prefix acts as a wildcard.
bool matchesAny(const QString& fileName, const QStringList& prefixes)
{
    for (const QString& prefix : prefixes) {
        if (fileName.size() > prefix.size() && fileName.at(prefix.size()) == QLatin1Char('.')
            && fileName.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

QString KsImageManager::findOriginal(const QString& path, const KsMetadata& metadata)
{
    if (metadata.isRaw())
        return QString();
    const QString named = namedOriginal(path, metadata);
    if (!named.isEmpty())
        return named;
    const QString base = ksBaseName(path);
    QStringList prefixes{base};
    for (const QRegularExpression& pattern : derivedNamePatterns()) {
        const QRegularExpressionMatch match = pattern.match(base);
        if (match.hasMatch())
            prefixes.append(match.captured(1));
    }
    const QString folder = ksParentPath(QFileInfo(path).absoluteFilePath());
    const QString found = rawOriginalIn(folder, prefixes);
    if (!found.isEmpty())
        return found;
    const QString above = folderAbove(folder);
    return above.isEmpty() ? QString() : rawOriginalIn(above, prefixes);
}

// The regular file that the record names as the original, in the edited
// file's folder, else in the folder above; never the edited file itself.
QString KsImageManager::namedOriginal(const QString& path, const KsMetadata& metadata)
{
    QString name;
    if (!metadata.originalFile(name) || !isPlainFileName(name))
        return QString();
    const QString edited = QFileInfo(path).absoluteFilePath();
    const QString folder = ksParentPath(edited);
    for (const QString& place : {folder, folderAbove(folder)}) {
        if (place.isEmpty())
            continue;
        const QString candidate = inFolder(place, name);
        const QFileInfo info(candidate);
        if (info.isFile() && QDir::cleanPath(info.absoluteFilePath()) != QDir::cleanPath(edited))
            return candidate;
    }
    return QString();
}

// The first regular file of the folder, in name order without regard to
// letter case, whose name matches a prefix and whose metadata says raw.
// A candidate that cannot be read ends the search with its KsEx.
QString KsImageManager::rawOriginalIn(const QString& folder, const QStringList& prefixes)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile() || !matchesAny(entry.fileName(), prefixes))
            continue;
        KsMetadata record;
        record.load(entry.absoluteFilePath(), 0);
        if (record.isRaw())
            return entry.absoluteFilePath();
    }
    return QString();
}

// Only an original that the edited file's XMP names gets the edited file's
// settings and its path as the output path: a name pattern may pick an
// unrelated raw file, whose quick render must not replace the edited file
// unasked, so it only takes the name, suffix and profile.
KsImageProxy KsImageManager::openOriginal(const KsImageProxy& proxy, KsStatus* status)
{
    if (proxy.isNull())
        return proxy;
    const QString path = proxy.filePath();
    KsMetadata record;
    try {
        record.load(path, 0);
    } catch (...) {
        // The search works on what was read.
    }
    const QString original = findOriginal(path, record);
    if (original.isEmpty()) {
        openImage(proxy, status);
        return proxy;
    }
    const KsImageProxy originalProxy = KsImageProxy::forOpening(original, proxy.photoshopMode());
    if (originalProxy.isNull())
        return KsImageProxy();
    const bool named = original == namedOriginal(path, record);
    KsImageRef image;
    try {
        image = loadImage(originalProxy, named ? &record.xmp() : nullptr, status);
    } catch (...) {
        image = KsImageRef();
    }
    if (image) {
        KsOutputSettings& output = image->metadataRecord().output;
        output.copyNumber = originalProxy.copyIndex();
        output.profile = record.colorProfile(KsColorProfile::adobeRGB());
        const QString suffix = ksFileExtension(path);
        if (!suffix.isEmpty())
            output.outputSuffix = suffix;
        output.outputName = ksFileNameOf(path);
        output.outputPath = named ? QFileInfo(path).absoluteFilePath() : QString();
        output.embedSettings = true;
    }
    originalProxy.setImage(image);
    if (image) {
        {
            KsOverrideCursor wait;
            setActiveImage(image);
        }
        updateThumb(image);
    }
    return originalProxy;
}
