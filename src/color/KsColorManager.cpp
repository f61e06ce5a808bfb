/*
 * Chooses a display profile for a screen, keeps the transforms that belong to it, and maintains a
 * cached list of the profile files in the colour folders. A screen number is resolved to a path,
 * desktop data or sRGB; the result goes through setDisplayProfile, which builds a complete set of
 * transforms before swapping it in under the lock and signalling. Requests for installed profiles
 * first refresh the cached entries, then filter them and reopen the matching files. Load failures
 * are logged and replaced by sRGB or left out of the list.
 */
#include "color/KsColorManager.h"

#include "core/KsCleanupRegistry.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsStatus.h"
#include "pixel/KsPixelSpans.h"
#include "color/KsColorManager_Win32.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Guards creation of the shared manager and the clearing of its pointer. It is not recursive, so
// the platform manager's constructor must not call instance().
std::mutex g_instanceMutex;
KsColorManager* g_instance = nullptr;

std::mutex g_screenPathsMutex;
QStringList g_screenPaths;

const int kPerceptual = 0;

// Sets every input of the display side before an init call builds the transform, so the three
// transforms differ only in alpha, data type and the init call chosen.
void setUpDisplaySide(KsColorTransform& transform, const KsColorProfileRef& profile, bool alpha, int dataType)
{
    transform.setPixelFormat(KsColorTransform::RGB);
    transform.setHasAlpha(alpha);
    transform.setDataType(dataType);
    transform.setLinear(false);
    transform.setProfile(profile);
    transform.setIntent(kPerceptual);
}

bool isProfileSuffix(const QFileInfo& file)
{
    const QString suffix = file.suffix().toLower();
    return suffix == QLatin1String("icc") || suffix == QLatin1String("icm");
}

} // namespace

// The three transforms of one profile, built apart from the members so that they can be replaced
// together. After installDisplaySet it holds the previous transforms, which are released with it.
struct KsColorManager::DisplaySet
{
    KsColorTransform display;
    KsColorTransform rgb8;
    KsColorTransform rgba8;
};

// The built-in sRGB transforms always build; they are made on their first
// use, so a process that never shows an image does not pay for them.
KsColorManager::KsColorManager()
    : QObject(nullptr)
    , m_displayProfile(KsColorProfile::sRGB())
    , m_displayPending(true)
{
}

KsColorManager::~KsColorManager()
{
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    // A manager that was constructed directly, not through instance(), must leave the shared
    // pointer alone when it goes.
    if (g_instance == this)
        g_instance = nullptr;
}

KsColorManager* KsColorManager::instance()
{
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    if (!g_instance) {
        g_instance = new KsColorManager_Win32;
        KsCleanupRegistry::addObject(g_instance);
    }
    return g_instance;
}

void KsColorManager::init(const QString& hint)
{
    loadProfileForScreen(0);
    // Until this assignment the colour folder is empty, and scanning an empty folder name logs an
    // error and finds nothing, so init has to run before installed profiles are requested.
    m_colorFolder = colorDirectory(hint);
}

// Touches no member, so setDisplayProfile can run it without the lock while other threads go on
// copying the current transforms. A null profile throws here, before any transform is set up.
KsColorManager::DisplaySet KsColorManager::buildDisplaySet(const KsColorProfileRef& profile)
{
    if (!profile)
        throw KsEx(tr("No display color profile given"));
    DisplaySet set;
    setUpDisplaySide(set.display, profile, true, KsColorTransform::Float);
    set.display.initDisplay(KsColorProfile::nullProfile());
    setUpDisplaySide(set.rgb8, profile, false, KsColorTransform::UInt8);
    set.rgb8.initFromInternal();
    setUpDisplaySide(set.rgba8, profile, true, KsColorTransform::UInt8);
    set.rgba8.initFromInternal();
    return set;
}

void KsColorManager::setDisplayProfile(const KsColorProfileRef& profile)
{
    // Everything is built before anything is replaced, so a profile that
    // fails leaves the current profile and transforms as they were. The
    // old values are released after the lock.
    // The current profile again keeps its transforms, which are built or,
    // for the built-in sRGB, known to build.
    if (isDisplayProfile(profile)) {
        emit displayProfileChanged();
        return;
    }
    DisplaySet set = buildDisplaySet(profile);
    // Starts as the new profile and holds the previous one after the swap. Being declared outside
    // the locked block, it and the set release the old values once the lock is free.
    KsColorProfileRef old = profile;
    {
        KsCriticalSectionLocker locker(m_lock);
        m_displayProfile.swap(old);
        installDisplaySet(set);
    }
    // Emitted after the locked block, so directly connected slots do not run with this function's
    // hold on the lock.
    emit displayProfileChanged();
}

bool KsColorManager::isDisplayProfile(const KsColorProfileRef& profile)
{
    KsCriticalSectionLocker locker(m_lock);
    // Null never counts as current, so a null profile goes on to buildDisplaySet and is rejected
    // there with KsEx.
    return profile && profile == m_displayProfile;
}

// The caller must hold the lock, otherwise a reader could copy transforms of two different
// profiles. Clearing the flag also cancels a pending sRGB build when a profile is set before the
// first use.
void KsColorManager::installDisplaySet(DisplaySet& set)
{
    std::swap(m_displayTransform, set.display);
    std::swap(m_displayTransformRGB8, set.rgb8);
    std::swap(m_displayTransformRGBA8, set.rgba8);
    m_displayPending = false;
}

// Called with the lock held.
void KsColorManager::buildPendingTransforms()
{
    // The flag is cleared only by installDisplaySet, so if the build throws, the next request
    // tries again. The build runs under the lock, which makes other callers wait for it instead of
    // building a second set.
    if (!m_displayPending)
        return;
    DisplaySet set = buildDisplaySet(m_displayProfile);
    installDisplaySet(set);
}

KsColorProfileRef KsColorManager::displayProfile()
{
    KsCriticalSectionLocker locker(m_lock);
    return m_displayProfile;
}

// Returns a copy made under the lock, so a caller keeps working with its own transform while
// another thread installs a new set. The first call may be slow because it builds all three
// transforms.
KsColorTransform KsColorManager::displayTransform()
{
    KsCriticalSectionLocker locker(m_lock);
    buildPendingTransforms();
    return m_displayTransform;
}

KsColorTransform KsColorManager::displayTransformRGB8()
{
    KsCriticalSectionLocker locker(m_lock);
    buildPendingTransforms();
    return m_displayTransformRGB8;
}

KsColorTransform KsColorManager::displayTransformRGBA8()
{
    KsCriticalSectionLocker locker(m_lock);
    buildPendingTransforms();
    return m_displayTransformRGBA8;
}

QColor KsColorManager::toDisplayColor(const KsPixel& pixel)
{
    // One-element aligned arrays let a single pixel go through the same table and packing routines
    // as whole rows.
    alignas(32) KsPixel in[1] = {pixel};
    alignas(32) KsPixel out[1];
    const KsColorTransform transform = displayTransform();
    transform.transformViaTable(in, out, 1);
    uint32_t argb = 0;
    ksPixelsToArgb32(out, &argb, 1);
    // QColor's constructor from a QRgb value ignores alpha; fromRgba keeps it.
    return QColor::fromRgba(argb);
}

void KsColorManager::setScreenProfilePaths(const QStringList& paths)
{
    {
        // The block ends before the loop because setScreenProfilePath takes the same non-recursive
        // mutex; holding it across the calls would deadlock.
        std::lock_guard<std::mutex> lock(g_screenPathsMutex);
        g_screenPaths.clear();
    }
    for (int screen = 0; screen < paths.size(); ++screen)
        setScreenProfilePath(screen, paths.at(screen));
}

void KsColorManager::setScreenProfilePath(int screen, const QString& path)
{
    if (screen < 0 || screen >= maxScreens)
        return;
    std::lock_guard<std::mutex> lock(g_screenPathsMutex);
    // Pads with empty paths up to the screen, then trims empty ones from the end, so a non-empty
    // list ends with a real path. Setting screen 2 in an empty list gives "", "", path; setting it
    // back to "" leaves the list empty, which screenCandidate takes as no paths at all.
    while (g_screenPaths.size() <= screen)
        g_screenPaths.append(QString());
    g_screenPaths[screen] = path;
    while (!g_screenPaths.isEmpty() && g_screenPaths.constLast().isEmpty())
        g_screenPaths.removeLast();
}

void KsColorManager::loadProfileForScreen(int screen)
{
    // A file that does not load has already become sRGB here. The handlers below cover a profile
    // that loads but for which no transforms can be built; setDisplayProfile has then changed
    // nothing, and sRGB is set in its place.
    const KsColorProfileRef candidate = screenCandidate(screen);
    try {
        setDisplayProfile(candidate);
    } catch (const KsEx& e) {
        setDisplayProfile(KsColorProfile::sRGB());
        KsMessageLog::error(
            QStringLiteral("Unable to initialize display color transform: %1.  Using sRGB.").arg(e.message()));
    } catch (...) {
        setDisplayProfile(KsColorProfile::sRGB());
        KsMessageLog::error(QStringLiteral("Unable to initialize display color transform: Unspecified error.  Using sRGB."));
    }
}

// The profile of the screen: its path, else what the desktop holds for
// it, else sRGB. A number outside the known screens takes the nearest.
KsColorProfileRef KsColorManager::screenCandidate(int screen)
{
    const QStringList paths = screenProfilePaths();
    if (paths.isEmpty()) {
        KsMessageLog::warning(tr("Unable to locate display color profile.  Using sRGB."));
        return KsColorProfile::sRGB();
    }
    int index = screen;
    if (screen < 0 || screen >= paths.size()) {
        KsMessageLog::warning(QStringLiteral("loadProfileForScreen:  Invalid screen index %1").arg(screen));
        // With two paths, screen 5 uses index 1 and screen -1 uses index 0. The log texts keep the
        // number that was asked for.
        index = std::clamp(screen, 0, int(paths.size()) - 1);
    }
    if (!paths.at(index).isEmpty())
        return loadCandidate(screen, paths.at(index));
    QString source;
    const QByteArray data = screenProfileData(index, &source);
    if (!data.isEmpty())
        return loadCandidateData(screen, data, source);
    KsMessageLog::warning(tr("Unable to locate display color profile.  Using sRGB."));
    return KsColorProfile::sRGB();
}

namespace {

// Shared frame for loading from a file or from memory: the callback fills a new profile, and any
// exception is logged and answered with sRGB, so a half-loaded profile is dropped. The callback
// runs before this returns, which is why the callers' lambdas may capture their arguments by
// reference.
KsColorProfileRef loadLogged(int screen, const QString& name, const std::function<void(KsColorProfile&)>& load)
{
    KsColorProfileRef candidate(new KsColorProfile);
    try {
        load(*candidate);
        KsMessageLog::info(KsColorManager::tr("Loaded color profile for screen %1: '%2'").arg(QString::number(screen), name));
        return candidate;
    } catch (const KsEx& e) {
        KsMessageLog::error(KsColorManager::tr("Failed to open display color profile '%1' for screen %2: %3")
                                .arg(name, QString::number(screen), e.message()));
    } catch (...) {
        KsMessageLog::error(KsColorManager::tr("Failed to open display color profile '%1' for screen %2: Unspecified error")
                                .arg(name, QString::number(screen)));
    }
    return KsColorProfile::sRGB();
}

} // namespace

KsColorProfileRef KsColorManager::loadCandidate(int screen, const QString& path)
{
    return loadLogged(screen, path, [&](KsColorProfile& profile) { profile.loadFromFile(path); });
}

KsColorProfileRef KsColorManager::loadCandidateData(int screen, const QByteArray& data, const QString& source)
{
    return loadLogged(screen, source, [&](KsColorProfile& profile) {
        profile.loadFromMemory(data.constData(), unsigned(data.size()));
    });
}

QStringList KsColorManager::screenProfilePaths()
{
    std::lock_guard<std::mutex> lock(g_screenPathsMutex);
    return g_screenPaths;
}

QString KsColorManager::colorDirectory(const QString& hint)
{
    const QString path = QDir::cleanPath(hint);
    // An empty hint creates nothing and is returned as it is. If the folder cannot be created,
    // that is logged and the path is still returned, so later scans report the folder as
    // inaccessible.
    if (!path.isEmpty() && !QDir(path).exists() && !QDir().mkpath(path))
        KsMessageLog::error(QObject::tr("Couldn't create color directory '%1").arg(path));
    return path;
}

QByteArray KsColorManager::screenProfileData(int, QString*)
{
    return QByteArray();
}

QStringList KsColorManager::profileFolders()
{
    return QStringList{m_colorFolder};
}

// ---- Installed profiles ----

bool KsColorManager::loadEntry(const QString& path, ProfileEntry& entry)
{
    // Fills a local entry and assigns it only after every query has succeeded, so on failure the
    // caller's entry is unchanged and the result is false.
    const QFileInfo file(path);
    try {
        ProfileEntry loaded;
        loaded.path = file.absoluteFilePath();
        // Taken before the load: a change while it runs makes the file
        // newer than the entry, so the next refresh reloads it.
        loaded.lastModified = QFileInfo(loaded.path).lastModified();
        KsColorProfileRef profile(new KsColorProfile);
        profile->loadFromFile(loaded.path);
        loaded.description = profile->description();
        loaded.colorSpace = profile->colorSpace();
        loaded.deviceClass = profile->deviceClass();
        loaded.channelCount = profile->channelCount();
        // Intents 0 and 1 alone decide whether a profile is offered; one that supports only other
        // intents gets false here and is filtered out of the input choices. The next two flags
        // follow the same rule.
        loaded.canInput = profile->supportsInputIntent(0) || profile->supportsInputIntent(1);
        loaded.canOutput = profile->supportsOutputIntent(0) || profile->supportsOutputIntent(1);
        loaded.canProof = profile->canProof(0) || profile->canProof(1);
        entry = loaded;
        return true;
    } catch (const KsEx& e) {
        KsMessageLog::warning(QObject::tr("Unable to load color profile '%1': %2").arg(file.fileName(), e.message()));
    } catch (...) {
        KsMessageLog::warning(QObject::tr("Unable to load color profile '%1'").arg(file.fileName()));
    }
    return false;
}

KsColorManager::ProfileEntries KsColorManager::scanFolder(KsStatus* status)
{
    ProfileEntries entries;
    for (const QString& folder : profileFolders())
        scanOneFolder(folder, entries, status);
    return entries;
}

// The profile files directly in the folder (not in its subfolders), in
// name order ignoring case.
void KsColorManager::scanOneFolder(const QString& folder, ProfileEntries& entries, KsStatus* status)
{
    const QDir dir(folder);
    // The empty name needs its own test because QDir takes an empty path as the current directory,
    // which exists and would be scanned. A missing folder is logged and skipped, and the remaining
    // folders are still scanned.
    if (folder.isEmpty() || !dir.exists()) {
        KsMessageLog::error(QObject::tr("Can't access profile directory %1").arg(folder));
        return;
    }
    const QFileInfoList files =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    // The range counts all files in the folder, not just profiles, so the reported position can
    // jump over files with other suffixes. Each folder begins its own range.
    if (status)
        status->begin(0, files.size(), false);
    for (int i = 0; i < files.size(); ++i) {
        const QFileInfo& file = files.at(i);
        if (!isProfileSuffix(file))
            continue;
        if (status)
            status->showProgress(i, QString());
        try {
            ProfileEntry entry;
            if (loadEntry(file.absoluteFilePath(), entry))
                entries.append(entry);
        } catch (const KsEx& e) {
            KsMessageLog::warning(QObject::tr("Unable to load color profile '%1': %2").arg(file.fileName(), e.message()));
        } catch (...) {
            KsMessageLog::warning(QObject::tr("Unable to load color profile '%1'").arg(file.fileName()));
        }
    }
    if (status)
        status->end();
}

// The latest modification time of the scanned folders; null when none
// of them exists.
QDateTime KsColorManager::latestFolderTime()
{
    QDateTime latest;
    for (const QString& folder : profileFolders()) {
        const QFileInfo info(folder);
        if (folder.isEmpty() || !info.isDir())
            continue;
        const QDateTime time = info.lastModified();
        if (!latest.isValid() || latest < time)
            latest = time;
    }
    return latest;
}

bool KsColorManager::fullScanDue(const ProfileEntries& oldEntries)
{
    // If no folder existed at the last scan, its recorded time is null, so the next request scans
    // in full again.
    if (oldEntries.isEmpty() || !m_lastScan.isValid())
        return true;
    const QDateTime folderTime = latestFolderTime();
    // A folder's time normally changes when files are added, removed or renamed, but not when one
    // is rewritten in place. That last case is left to refreshFileByFile, which compares each
    // file's own time.
    return folderTime.isValid() && m_lastScan < folderTime;
}

KsColorManager::ProfileEntries KsColorManager::refreshEntries(const ProfileEntries& oldEntries, KsStatus* status)
{
    if (fullScanDue(oldEntries)) {
        // The folders' time before the scan: a change during the scan
        // makes a folder newer than it, so the next request scans again.
        const QDateTime folderTime = latestFolderTime();
        // This outer begin is closed by one end on either path: inside the try on success, after
        // the handlers on failure.
        if (status)
            status->begin(0, 10, true);
        try {
            ProfileEntries scanned = scanFolder(status);
            if (status)
                status->end();
            // Recorded only when the scan completes. After an exception the old time stays, the
            // old entries are checked one by one below, and a later request can scan in full
            // again.
            m_lastScan = folderTime;
            return scanned;
        } catch (const KsEx& e) {
            KsMessageLog::warning(
                QObject::tr("Error while scanning color profiles in '%1': %2").arg(m_colorFolder, e.message()));
        } catch (...) {
            KsMessageLog::warning(QObject::tr("Unspecified error while scanning color profiles in '%1'").arg(m_colorFolder));
        }
        if (status)
            status->end();
    }
    return refreshFileByFile(oldEntries);
}

// Checks only files already known; new ones are found by a full scan. A vanished file is dropped,
// a newer one is reloaded, and one whose reload fails is dropped as well.
KsColorManager::ProfileEntries KsColorManager::refreshFileByFile(const ProfileEntries& oldEntries)
{
    ProfileEntries result;
    for (const ProfileEntry& entry : oldEntries) {
        const QFileInfo file(entry.path);
        if (!file.exists())
            continue;
        if (!(entry.lastModified < file.lastModified())) {
            result.append(entry);
            continue;
        }
        ProfileEntry reloaded;
        if (loadEntry(entry.path, reloaded))
            result.append(reloaded);
    }
    return result;
}

KsColorManager::ProfileEntries KsColorManager::rescanProfiles(KsStatus* status)
{
    // The only place that replaces the cached list; the next refresh starts from what is stored
    // here.
    m_entries = refreshEntries(m_entries, status);
    return m_entries;
}

template <typename Pick>
KsColorManager::ProfileEntries KsColorManager::entriesWhere(KsStatus* status, Pick pick)
{
    ProfileEntries picked;
    // Calls the virtual rescanProfiles, so a subclass's refresh also applies to the filtered
    // lists. Each call therefore touches the disk, even when nothing has changed.
    for (const ProfileEntry& entry : rescanProfiles(status)) {
        if (pick(entry))
            picked.append(entry);
    }
    return picked;
}

KsColorManager::ProfileEntries KsColorManager::installedProfileEntries(KsStatus* status)
{
    return entriesWhere(status, [](const ProfileEntry& e) { return e.canInput; });
}

KsColorManager::ProfileEntries KsColorManager::outputProfileEntries(KsStatus* status)
{
    return entriesWhere(status, [](const ProfileEntry& e) { return e.canOutput; });
}

KsColorManager::ProfileEntries KsColorManager::proofProfileEntries(KsStatus* status)
{
    return entriesWhere(status, [](const ProfileEntry& e) { return e.canProof; });
}

QList<KsColorProfileRef> KsColorManager::builtinProfiles()
{
    return {KsColorProfile::sRGB(),          KsColorProfile::adobeRGB(),    KsColorProfile::bruceRGB(),
            KsColorProfile::cieRGB(),        KsColorProfile::colorMatchRGB(), KsColorProfile::proPhotoRGB(),
            KsColorProfile::wideGamutRGB(),  KsColorProfile::grayscaleGamma22()};
}

QList<KsColorProfileRef> KsColorManager::profilesOf(const ProfileEntries& entries, int colorSpace, int deviceClass)
{
    QList<KsColorProfileRef> result;
    for (const KsColorProfileRef& profile : builtinProfiles()) {
        if (profile->colorSpace() == colorSpace && profile->deviceClass() == deviceClass)
            result.append(profile);
    }
    for (const ProfileEntry& entry : entries) {
        // The cached values are tested before the file is opened, so only matching files are
        // loaded, each into a new profile object.
        if (entry.colorSpace != colorSpace || entry.deviceClass != deviceClass)
            continue;
        try {
            KsColorProfileRef profile(new KsColorProfile);
            profile->loadFromFile(entry.path);
            result.append(profile);
        } catch (...) {
            // A file that no longer loads is simply not offered.
        }
    }
    return result;
}

QList<KsColorProfileRef> KsColorManager::profiles(int colorSpace, int deviceClass)
{
    return profilesOf(installedProfileEntries(nullptr), colorSpace, deviceClass);
}

QList<KsColorProfileRef> KsColorManager::outputProfiles(int colorSpace, int deviceClass)
{
    return profilesOf(outputProfileEntries(nullptr), colorSpace, deviceClass);
}

// Drops null references and repeats of a guid before sorting, so the earliest occurrence stays.
// The lower-cased keys are computed once and not in every comparison. Distinct profiles described
// "Foo", "bar" and "foo" come out as "bar", "Foo", "foo": the equal keys keep their input order
// because the sort is stable.
QList<KsColorProfileRef> KsColorManager::sortByDescription(const QList<KsColorProfileRef>& profiles)
{
    std::vector<std::pair<QString, KsColorProfileRef>> keyed;
    for (const KsColorProfileRef& profile : profiles) {
        if (!profile)
            continue;
        const bool listed = std::any_of(keyed.begin(), keyed.end(),
                                        [&](const auto& k) { return k.second->guid() == profile->guid(); });
        if (!listed)
            keyed.emplace_back(profile->description().toLower(), profile);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<KsColorProfileRef> sorted;
    for (const auto& k : keyed)
        sorted.append(k.second);
    return sorted;
}
