/*
 * Maps camera makes, models and profile names to paths under one profile directory, and lists,
 * picks and removes the profiles there. It also adds session light sources to a loaded profile and
 * keeps a file of clip levels per camera and format. Names from metadata pass through
 * normalizeMake to become single path components, and the paths built from them go through
 * insideProfileDirectory, which throws for anything outside. setProfileDirectory has to run first,
 * because profileDirectory throws while the path is empty. The directory path and the clip files
 * each have their own lock.
 */
#include "processing/profiles/KsCameraProfile.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "formats/metadata/KsMetadata.h"
#include "io/KsFileStream.h"
#include "io/KsFileUtils.h"
#include "io/KsFolderTree.h"
#include "numerics/KsFastLogExp.h"
#include "processing/profiles/KsProfileFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cmath>
#include <memory>
#include <mutex>

namespace
{
// A clip file holds a handful of records; a count beyond this is damage.
constexpr int kMaxClipRecords = 100000;

// A function-local static is built on first use, so the lock exists even when another file's
// static initialiser asks for the directory.
std::mutex& directoryLock()
{
    static std::mutex lock;
    return lock;
}

QString& directoryPath()
{
    static QString path;
    return path;
}

// Works on the text alone: ".." and doubled slashes are folded away, but symbolic links are not
// resolved.
QString cleanAbsolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

} // namespace

// Returns the cleaned absolute path, or throws unless it lies strictly below the profile
// directory. The slash added to the root matters: without it, "/data/profiles2/x" would pass as
// lying inside "/data/profiles". The size test refuses the root itself when the root is "/", where
// the prefix test alone would let it through.
QString KsCameraProfile::insideProfileDirectory(const QString& path)
{
    QString root = cleanAbsolute(profileDirectory());
    const QString cleaned = cleanAbsolute(path);
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    if (!cleaned.startsWith(root) || cleaned.size() == root.size())
        throw KsEx(QStringLiteral("The path '%1' lies outside the profile directory '%2'").arg(path, root));
    return cleaned;
}

namespace
{
// Guards the folder names removeProfileFolder deletes by. A model of "." would clean to the make
// folder and take every model with it, and a separator could lead into another make, yet both
// would still pass insideProfileDirectory. An empty name passes here, so the caller replaces it
// beforehand.
bool isPlainFolderName(const QString& name)
{
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\')))
        return false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

QString orDefault(const QString& normalized, const char* fallback)
{
    return normalized.isEmpty() ? QString::fromLatin1(fallback) : normalized;
}

// Puts ISO values on a scale of stops. Adding 1 maps ISO 0 to 0 instead of minus infinity, and
// negative values count as 0.
float log2Iso(float iso) { return ksFastLog(std::max(0.0f, iso) + 1.0f) / std::log(2.0f); }

// Two ISO values share a record when they are less than a quarter of a stop apart: 100 and 110
// differ by about 0.14 and match, 100 and 125 differ by about 0.32 and do not. The first match in
// list order is returned, not the nearest, and -1 when there is none.
int findClipRecord(const QList<KsCameraProfile::ClipRecord>& records, float iso)
{
    const float wanted = log2Iso(iso);
    for (int i = 0; i < records.size(); ++i)
        if (std::fabs(log2Iso(records.at(i).iso) - wanted) < 0.25f)
            return i;
    return -1;
}

QString displayMakeOf(const KsMetadata& metadata) { return metadata.tiff.displayMake(QString()); }
QString displayModelOf(const KsMetadata& metadata) { return metadata.tiff.displayModel(QString()); }

} // namespace

// --- The profile directory ----------------------------------------------------

QString KsCameraProfile::profileDirectory()
{
    // The returned string is copied while the lock is still held, so a setProfileDirectory on
    // another thread cannot change it halfway.
    std::lock_guard<std::mutex> hold(directoryLock());
    if (directoryPath().isEmpty())
        throw KsEx(QStringLiteral("Forgot to set profile directory in KsCameraProfile"));
    return directoryPath();
}

void KsCameraProfile::setProfileDirectory(const QString& path)
{
    std::lock_guard<std::mutex> hold(directoryLock());
    directoryPath() = path;
}

// Makes text usable as one path component: " Foo  Bar* " becomes "FOO_BAR8". Whitespace is
// collapsed before spaces turn into underscores, so a run of spaces gives one underscore. Empty
// text stays empty, which callers test for, and normalising a result again leaves it unchanged,
// which clipDataPath relies on.
QString KsCameraProfile::normalizeMake(const QString& text)
{
    QString s = text.simplified().toUpper();
    s.replace(QLatin1Char(' '), QLatin1Char('_'));
    s.replace(QLatin1Char('*'), QLatin1Char('8'));
    s.replace(QLatin1Char('/'), QLatin1Char('_'));
    s.replace(QLatin1Char('\\'), QLatin1Char('_'));
    bool dotsOnly = true;
    for (QChar& c : s) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
        dotsOnly = dotsOnly && c == QLatin1Char('.');
    }
    // A name of dots alone would mean the current or parent folder, so ".." becomes "__"; dots
    // within a longer name stay.
    if (dotsOnly)
        s.replace(QLatin1Char('.'), QLatin1Char('_'));
    return s;
}

QString KsCameraProfile::normalizeModel(const QString& text) { return normalizeMake(text); }

// Gives the make/model folder, "ACME/X_100" for "Acme" and "X 100". A missing make or model falls
// back to a fixed name, so the path keeps its two levels.
QString KsCameraProfile::profileFolder(const QString& make, const QString& model)
{
    const QString m = orDefault(normalizeMake(make), "UnknownMake");
    const QString d = orDefault(normalizeModel(model), "UnknownModel");
    QString s = (m + QLatin1Char('/') + d).simplified();
    s.remove(QLatin1Char(' '));
    return insideProfileDirectory(profileDirectory() + QLatin1Char('/') + s);
}

// Joins model, name and format, leaving out an empty model or name together with its underscore:
// "X100", "studio" and "raw" give "X100_STUDIO_RAW.PROF". The extension is upper-cased too;
// listProfiles still finds it because QDir's name filters ignore case by default.
QString KsCameraProfile::Info::fileName() const
{
    QString joined;
    if (!model.isEmpty())
        joined += model + QLatin1Char('_');
    if (!name.isEmpty())
        joined += name + QLatin1Char('_');
    return normalizeMake(joined + format + QStringLiteral(".prof"));
}

QString KsCameraProfile::Info::installPath() const
{
    return insideProfileDirectory(profileFolder(make, model) + QLatin1Char('/') + fileName());
}

void KsCameraProfile::Info::setNameToFolder() { name = profileFolder(make, model); }

// Deleting the file may throw to the caller, while tidying the folders afterwards may not. The
// model folder goes before the make folder, which cannot be empty as long as the model folder is
// in it.
void KsCameraProfile::Info::remove() const
{
    ksRemoveFile(insideProfileDirectory(path));
    try {
        const QString folder = profileFolder(make, model);
        ksRemoveEmptyDir(folder);
        ksRemoveEmptyDir(QFileInfo(folder).absolutePath());
    } catch (...) {
        // Folders that stay behind do no harm.
    }
}

// Takes folder names as they stand on disk and does not normalise them. Empty names get the same
// fallbacks as in profileFolder.
void KsCameraProfile::removeProfileFolder(const QString& makeFolder, const QString& modelFolder)
{
    const QString m = makeFolder.isEmpty() ? QStringLiteral("UnknownMake") : makeFolder;
    const QString d = modelFolder.isEmpty() ? QStringLiteral("UnknownModel") : modelFolder;
    if (!isPlainFolderName(m) || !isPlainFolderName(d))
        throw KsEx(QStringLiteral("Invalid camera folder '%1/%2'").arg(m, d));
    const QString makePath = insideProfileDirectory(profileDirectory() + QLatin1Char('/') + m);
    // The make folder goes only if this was its last content; folders of other models keep it.
    ksDeleteFolder(insideProfileDirectory(makePath + QLatin1Char('/') + d), nullptr);
    ksRemoveEmptyDir(makePath);
}

QList<KsCameraProfile::FolderEntry> KsCameraProfile::profileFolders()
{
    QList<FolderEntry> entries;
    const QDir root(profileDirectory());
    if (!root.exists())
        return entries;
    const QDir::Filters folders = QDir::Dirs | QDir::NoDotAndDotDot;
    for (const QString& make : root.entryList(folders, QDir::Name | QDir::IgnoreCase)) {
        if (make.compare(QLatin1String("trash"), Qt::CaseInsensitive) == 0)
            continue;
        const QDir makeDir(root.filePath(make));
        if (!makeDir.isReadable())
            continue;
        for (const QString& model : makeDir.entryList(folders, QDir::Name | QDir::IgnoreCase))
            entries.append(FolderEntry{make, model, profileFolder(make, model)});
    }
    return entries;
}

// Reads the info of each profile in the folder, sorted by file name without regard to case. An
// empty format accepts every profile; otherwise the format has to match, ignoring case. A missing
// folder gives an empty list.
QList<KsCameraProfile::Info> KsCameraProfile::listProfiles(const FolderEntry& entry, const QString& format)
{
    QList<Info> infos;
    const QDir dir(entry.path);
    if (!dir.exists())
        return infos;
    const QFileInfoList files = dir.entryInfoList(QStringList{QStringLiteral("*.prof")},
                                                  QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& file : files) {
        KsCameraProfile profile;
        try {
            profile.load(file.absoluteFilePath(), QString(), 0);
        } catch (...) {
            // A profile that fails to load is passed over, so one damaged file does not hide the
            // others.
            continue;
        }
        Info info = profile.info();
        // Folder and path describe where the file was found, so they are set after loading, over
        // whatever the loaded info holds.
        info.folder = entry.path;
        info.path = file.absoluteFilePath();
        if (format.isEmpty() || info.format.compare(format, Qt::CaseInsensitive) == 0)
            infos.append(info);
    }
    return infos;
}

QList<KsCameraProfile::Info> KsCameraProfile::listProfiles(const KsMetadata& metadata)
{
    const QString make = displayMakeOf(metadata);
    const QString model = displayModelOf(metadata);
    const FolderEntry entry{normalizeMake(make), normalizeModel(model), profileFolder(make, model)};
    return listProfiles(entry, metadata.output.formatKey);
}

// Picks the best profile for the camera that took the image. With serial number 123, a name ending
// in "#123" comes first, then an empty name, then a name without "#", and last one for another
// body such as "STUDIO#456". Within a class the last candidate in list order wins. The info is
// left untouched when false is returned.
bool KsCameraProfile::findProfile(const KsMetadata& metadata, Info& info)
{
    const QString make = displayMakeOf(metadata);
    const QString model = displayModelOf(metadata);
    // The "#" belongs to the tag so that serial 23 does not match a name ending in "#123". Without
    // a serial number the tag is a bare "#", and names made for particular bodies fall into the
    // last class.
    const QString tag = QLatin1Char('#') + normalizeMake(metadata.aux.SerialNumber.valueOr(QString()));
    const FolderEntry entry{normalizeMake(make), normalizeModel(model), profileFolder(make, model)};
    const QList<Info> candidates = listProfiles(entry, metadata.output.formatKey);
    if (candidates.isEmpty())
        return false;
    // The pointers refer into candidates, which therefore has to stay unchanged until the chosen
    // one is copied out.
    const Info* classes[4] = {nullptr, nullptr, nullptr, nullptr}; // body, generic, named, other body
    for (const Info& candidate : candidates) {
        const QString n = normalizeMake(candidate.name);
        if (n.endsWith(tag))
            classes[0] = &candidate;
        else if (n.isEmpty())
            classes[1] = &candidate;
        else if (!n.contains(QLatin1Char('#')))
            classes[2] = &candidate;
        else
            classes[3] = &candidate;
    }
    for (const Info* chosen : classes)
        if (chosen) {
            info = *chosen;
            return true;
        }
    return false;
}

// --- Session light sources ------------------------------------------------------

void KsCameraProfile::loadSessionProfiles(const QString& folder)
{
    // Loops over a copy of the list because removeAll changes the member. The list holds plain
    // pointers, so each light source is deleted by hand once it is out.
    for (KsIllumProfile* p : QList<KsIllumProfile*>(m_illumProfiles))
        if (p->info().isExcluded()) {
            m_illumProfiles.removeAll(p);
            delete p;
        }
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return;
    const QFileInfoList files = dir.entryInfoList(QStringList{QStringLiteral("*.colorprof")},
                                                  QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& file : files) {
        // Until it is released to appendIllumProfile, the light source belongs to this pointer,
        // which frees it on each path that skips the file.
        std::unique_ptr<KsIllumProfile> light(new KsIllumProfile);
        try {
            light->loadFile(file.absoluteFilePath(), true);
        } catch (const KsEx& e) {
            KsMessageLog::warning(QStringLiteral("Failed to load session color profile '%1': %2")
                                      .arg(file.absoluteFilePath(), e.message()));
            continue;
        } catch (...) {
            continue;
        }
        KsIllumProfile::Info info = light->info();
        if (info.make().compare(m_info.make, Qt::CaseInsensitive) != 0 ||
            info.model().compare(m_info.model, Qt::CaseInsensitive) != 0 ||
            info.format().compare(m_info.format, Qt::CaseInsensitive) != 0)
            continue;
        // Whatever the file says, it is a session light source: the next
        // load replaces it and a save leaves it out.
        info.setExcluded(true);
        light->setInfo(info);
        appendIllumProfile(light.release());
    }
}

// --- Clip levels -------------------------------------------------------------------

QString KsCameraProfile::clipDataPath(const KsMetadata& metadata)
{
    const QString m = normalizeMake(displayMakeOf(metadata));
    const QString d = normalizeModel(displayModelOf(metadata));
    const QString stem = d.isEmpty() ? QString() : d + QLatin1Char('_');
    const QString file = normalizeMake(stem + metadata.output.formatKey + QStringLiteral(".clip"));
    return insideProfileDirectory(profileFolder(m, d) + QLatin1Char('/') + file);
}

// The file holds a version, a record count and then four numbers per record: ISO, red, green and
// blue. A missing file or unreadable header gives an empty list, and a file cut short gives the
// records before the break.
QList<KsCameraProfile::ClipRecord> KsCameraProfile::readClipData(const QString& path)
{
    QList<ClipRecord> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return records;
    QTextStream text(&file);
    int version = 0;
    int count = 0;
    text >> version >> count;
    if (text.status() != QTextStream::Ok)
        return records;
    // Limits what a damaged count can ask for; a negative one reads nothing.
    count = std::min(std::max(count, 0), kMaxClipRecords);
    for (int i = 0; i < count; ++i) {
        float iso = 0, r = 0, g = 0, b = 0;
        text >> iso >> r >> g >> b;
        if (text.status() != QTextStream::Ok)
            break;
        // QTextStream accepts "nan" and "inf" as numbers. Such a record is dropped, but its four
        // values have been consumed, so the next record is read from the right place.
        if (!std::isfinite(iso) || !std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b))
            continue;
        records.append(ClipRecord{iso, KsPixel(r, g, b, 0.0f)});
    }
    return records;
}

// Failure goes to the log and not to the caller, so clipLevels can still return its levels when
// the file cannot be written.
void KsCameraProfile::writeClipData(const QString& path, const QList<ClipRecord>& records)
{
    try {
        const QString target = insideProfileDirectory(path);
        ksMakePath(QFileInfo(target).absolutePath());
        QString content;
        QTextStream text(&content);
        text << 1 << '\n' << records.size() << '\n';
        for (const ClipRecord& r : records)
            text << r.iso << ' ' << r.levels.r << ' ' << r.levels.g << ' ' << r.levels.b << '\n';
        text.flush();
        const QByteArray bytes = content.toUtf8();
        ksSaveProfileFile(target, QStringLiteral(".clip_"), [&](KsFileStream& stream) {
            stream.write(bytes.constData(), uint32_t(bytes.size()));
        });
    } catch (const KsEx& e) {
        KsMessageLog::warning(QStringLiteral("Error saving clipping data to %1: %2").arg(path, e.message()));
    } catch (...) {
        KsMessageLog::warning(QStringLiteral("Error saving clipping data to %1: Unspecified reason").arg(path));
    }
}

bool KsCameraProfile::findClipLevels(const QList<ClipRecord>& records, float iso, KsPixel& levels)
{
    const int i = findClipRecord(records, iso);
    if (i < 0)
        return false;
    levels = records.at(i).levels;
    return true;
}

// An existing record keeps its ISO and changes only its levels. Updating the ISO 100 record from
// an image at 110 leaves it at 100, so repeated updates do not make it drift.
void KsCameraProfile::setClipLevels(QList<ClipRecord>& records, float iso, const KsPixel& levels)
{
    const int i = findClipRecord(records, iso);
    if (i < 0)
        records.append(ClipRecord{iso, levels});
    else
        records[i].levels = levels;
}

// Returns the highest level seen so far for each channel at about this ISO, and remembers it. With
// 0.90, 0.95, 0.80 stored and 0.92, 0.94, 0.80 measured, the result is 0.92, 0.95, 0.80. The file
// is written only for a new ISO or when a channel grew.
KsPixel KsCameraProfile::clipLevels(const KsMetadata& metadata, const KsPixel& measured)
{
    // One lock for every clip file: images of one camera open on several
    // threads, and each read-change-write must see the one before.
    static std::mutex lock;
    const QString path = clipDataPath(metadata);
    std::lock_guard<std::mutex> hold(lock);
    QList<ClipRecord> records = readClipData(path);
    const float iso = float(isoOf(metadata));
    KsPixel stored;
    if (!findClipLevels(records, iso, stored)) {
        setClipLevels(records, iso, measured);
        writeClipData(path, records);
        return measured;
    }
    bool grew = false;
    float* levels[3] = {&stored.r, &stored.g, &stored.b};
    const float wanted[3] = {measured.r, measured.g, measured.b};
    for (int c = 0; c < 3; ++c)
        if (wanted[c] > *levels[c]) {
            *levels[c] = wanted[c];
            grew = true;
        }
    if (grew) {
        setClipLevels(records, iso, stored);
        writeClipData(path, records);
    }
    return stored;
}
