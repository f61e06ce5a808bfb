#pragma once

#include "core/KsCriticalSection.h"
#include "pixel/KsPixel.h"
#include "color/KsColorProfile.h"
#include "color/KsColorTransform.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class KsStatus;

// The process-wide colour service: the display profile of the screen the
// main window is on, with the three transforms that convert pipeline
// pixels for it, and the ICC profiles installed in the colour folders with
// the profile choices offered to users.
//
// Work-pool threads copy the display profile and transforms while the GUI
// thread replaces them; both hold the lock, which is the outermost colour
// lock. The folder, the scan time and the installed-profile list are used
// by one thread at a time (the caller's) and are not guarded.
class KsColorManager : public QObject
{
    Q_OBJECT

public:
    // One installed profile file; it keeps no open profile.
    struct ProfileEntry
    {
        QString description;
        int colorSpace = 0;
        int deviceClass = 0;
        int channelCount = 0;
        QString path;
        bool canInput = false;
        bool canOutput = false;
        bool canProof = false;
        QDateTime lastModified;
    };
    using ProfileEntries = QList<ProfileEntry>;

    // Screen numbers at or above this are ignored.
    static constexpr int maxScreens = 64;

    // Display profile sRGB; its transforms are built on first use.
    KsColorManager();
    ~KsColorManager() override;

    // The manager, created on first use in its platform form and deleted
    // at quit by the clean-up registry. Never replaced.
    static KsColorManager* instance();

    // The display profile of screen 0, then the colour folder of the hint
    // (the application data folder's "icc_profiles").
    void init(const QString& hint);

    // Builds the three display transforms for the profile and only then
    // makes the profile and them current, and emits displayProfileChanged().
    // The current profile again keeps its transforms and only emits.
    // A profile the transforms cannot be built for throws KsEx and changes
    // nothing.
    void setDisplayProfile(const KsColorProfileRef& profile);

    KsColorProfileRef displayProfile();
    KsColorTransform displayTransform();
    KsColorTransform displayTransformRGB8();
    KsColorTransform displayTransformRGBA8();

    // The colour the display shows for one pipeline pixel (alpha kept).
    QColor toDisplayColor(const KsPixel& pixel);

    // The display profile paths the user chose, one a screen number ("":
    // none), shared by every manager. The program fills them from its
    // preferences at start-up and when they change; the manager reads no
    // settings store. A screen outside 0 to maxScreens - 1 is ignored.
    static void setScreenProfilePaths(const QStringList& paths);
    static void setScreenProfilePath(int screen, const QString& path);

    QString colorFolder() const { return m_colorFolder; }
    QDateTime lastScan() const { return m_lastScan; }

    // Installed profiles. Each request refreshes the list first: in full
    // when it is empty or a colour folder changed since the last scan,
    // else file by file.
    ProfileEntries installedProfileEntries(KsStatus* status);
    ProfileEntries outputProfileEntries(KsStatus* status);
    ProfileEntries proofProfileEntries(KsStatus* status);
    // The built-in spaces offered to users, in the order they are shown.
    static QList<KsColorProfileRef> builtinProfiles();
    // The built-ins of the colour space and device class, then the
    // installed profiles of them, freshly loaded; unloadable files are
    // left out.
    QList<KsColorProfileRef> profiles(int colorSpace, int deviceClass);
    QList<KsColorProfileRef> outputProfiles(int colorSpace, int deviceClass);
    // Ordered by lower-cased description; profiles with equal descriptions
    // keep their order (a built-in before the installed files, those in
    // folder and name order). Only the same profile listed twice is kept
    // once.
    static QList<KsColorProfileRef> sortByDescription(const QList<KsColorProfileRef>& profiles);

    virtual void loadProfileForScreen(int screen);
    virtual ProfileEntries rescanProfiles(KsStatus* status);
    // One entry per screen, indexed by screen number; "" for a screen
    // without a profile path. Here: the paths set, up to the last screen
    // that has one.
    virtual QStringList screenProfilePaths();
    // The cleaned hint, created when missing.
    virtual QString colorDirectory(const QString& hint);
    // The profile bytes that the desktop holds for a screen without a
    // profile path, with a name for the log; none here.
    virtual QByteArray screenProfileData(int screen, QString* source);
    // The folders scanned for installed profiles: the colour folder here.
    virtual QStringList profileFolders();

signals:
    void displayProfileChanged();

protected:
    bool loadEntry(const QString& path, ProfileEntry& entry);
    ProfileEntries scanFolder(KsStatus* status);
    ProfileEntries refreshEntries(const ProfileEntries& oldEntries, KsStatus* status);

private:
    struct DisplaySet;
    static DisplaySet buildDisplaySet(const KsColorProfileRef& profile);
    bool isDisplayProfile(const KsColorProfileRef& profile);
    void installDisplaySet(DisplaySet& set);
    void buildPendingTransforms();
    KsColorProfileRef screenCandidate(int screen);
    KsColorProfileRef loadCandidate(int screen, const QString& path);
    KsColorProfileRef loadCandidateData(int screen, const QByteArray& data, const QString& source);
    void scanOneFolder(const QString& folder, ProfileEntries& entries, KsStatus* status);
    QDateTime latestFolderTime();
    bool fullScanDue(const ProfileEntries& oldEntries);
    ProfileEntries refreshFileByFile(const ProfileEntries& oldEntries);
    template <typename Pick>
    ProfileEntries entriesWhere(KsStatus* status, Pick pick);
    QList<KsColorProfileRef> profilesOf(const ProfileEntries& entries, int colorSpace, int deviceClass);

    KsCriticalSection m_lock;
    QString m_colorFolder;
    QDateTime m_lastScan;
    KsColorProfileRef m_displayProfile;
    KsColorTransform m_displayTransform;
    KsColorTransform m_displayTransformRGB8;
    KsColorTransform m_displayTransformRGBA8;
    // The display transforms are still to be built for the profile.
    bool m_displayPending = false;
    ProfileEntries m_entries;
};
