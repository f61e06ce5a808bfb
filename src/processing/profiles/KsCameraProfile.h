#pragma once

#include "numerics/KsMatrix.h"
#include "pixel/KsPixel.h"
#include "pixel/KsPixelXYZ.h"
#include "processing/profiles/KsIllumProfile.h"
#include "processing/profiles/KsSensorProfile.h"

#include <QDateTime>
#include <QList>
#include <QString>

class KsByteStream;
class KsMetadata;
class QWidget;

// The colour description of one camera model for one raw format: a
// header, owned lists of sensor and light-source profiles, the active
// (blended or interpolated) sensor and light-source profiles the stages
// use, the reference white with the camera's response to it, and the
// matrices between XYZ and camera space.
class KsCameraProfile
{
public:
    class Info
    {
    public:
        QString make;
        QString model;
        QString name;
        QString format;
        QString description;
        QDateTime created;
        QDateTime modified;
        // Where the profile was loaded from and the folder a listing found
        // it in; neither is stored.
        QString path;
        QString folder;

        void clear();
        // Make, model, name and format, case sensitive.
        bool operator==(const Info& o) const
        {
            return make == o.make && model == o.model && name == o.name && format == o.format;
        }
        bool operator!=(const Info& o) const { return !(*this == o); }

        // Tagged object 10023.
        void write(KsByteStream& stream) const;
        void read(KsByteStream& stream);

        // Where the profile of this Info belongs in the profile directory:
        // MODEL_NAME_FORMAT.PROF in the folder of its make and model.
        QString fileName() const;
        QString installPath() const;
        // Puts the folder of the make and model into the name.
        void setNameToFolder();
        // Deletes the file at path (which must lie in the profile
        // directory), then the model and make folders when they are empty.
        void remove() const;
    };

    // One camera folder of the profile directory.
    struct FolderEntry
    {
        QString makeFolder;
        QString modelFolder;
        QString path;
    };

    // The running maximum of the measured raw clip levels at one ISO; the
    // fourth level is never stored.
    struct ClipRecord
    {
        float iso = 0.0f;
        KsPixel levels{0.0f, 0.0f, 0.0f, 0.0f};
    };

    KsCameraProfile();
    KsCameraProfile(const KsCameraProfile& other);
    // Copies everything but enabled and the selection state, which stay.
    KsCameraProfile& operator=(const KsCameraProfile& other);
    ~KsCameraProfile();

    void clear();

    Info info() const { return m_info; }
    void setInfo(const Info& info) { m_info = info; }

    // Tagged object 10011. Session light sources are not written.
    void write(KsByteStream& stream, bool omitDataSets) const;
    // Mode 0 reads the header only, 1 everything but the measurement data
    // sets, 2 everything. A nested profile that fails is logged and
    // skipped.
    void read(KsByteStream& stream, int mode);
    // Writes a temporary file beside the target and renames it into place,
    // so a failed save leaves an existing profile whole.
    void save(const QString& path, bool omitDataSets, bool stampDates);
    void load(const QString& path, const QString& sessionFolder, int mode);

    QList<KsSensorProfile*> sensorProfiles() const { return m_sensorProfiles; }
    QList<KsIllumProfile*> illumProfiles() const { return m_illumProfiles; }
    int sensorProfileCount() const { return m_sensorProfiles.size(); }
    int illumProfileCount() const { return m_illumProfiles.size(); }
    KsSensorProfile* sensorProfileAt(int i) const { return m_sensorProfiles.at(i); }
    KsIllumProfile* illumProfileAt(int i) const { return m_illumProfiles.at(i); }
    void appendSensorProfile(KsSensorProfile* profile);
    void appendIllumProfile(KsIllumProfile* profile);
    int removeSensorProfile(KsSensorProfile* profile);
    int removeIllumProfile(KsIllumProfile* profile);
    KsSensorProfile* findSensorProfile(const KsSensorProfile::Info& info) const;
    KsIllumProfile* findIllumProfile(const KsIllumProfile::Info& info) const;
    KsIllumProfile* findIllumProfile(int type, const QString& name) const;
    KsIllumProfile* findIllumProfileOfType(int type) const;
    KsIllumProfile* findIllumProfileByGuid(const KsGUID& guid) const;
    // Daylight/Flash, else Tungsten, else Shade/Skylight, else the first.
    KsIllumProfile* defaultIllumProfile() const;

    const KsSensorProfile& sensorProfile() const { return m_sensorProfile; }
    // The active sensor profile's green-balance switch.
    void setEqualiseGreens(bool on) { m_sensorProfile.setEqualiseGreens(on); }
    const KsIllumProfile& illumProfile() const { return m_illumProfile; }
    KsPixelXYZ referenceWhite() const { return m_referenceWhite; }
    KsPixel whiteBalance() const { return m_whiteBalance; }
    int referenceSource() const { return m_referenceSource; }
    KsMatrix xyzToCameraMatrix() const { return m_xyzToCameraMatrix; }
    KsMatrix cameraToXyzMatrix() const { return m_cameraToXyzMatrix; }
    float matchedTemperature() const { return m_matchedTemperature; }
    int selectedIllumType() const { return m_selectedIllumType; }
    QString selectedIllumName() const { return m_selectedIllumName; }

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // A process-wide number taken anew on every change of the active
    // sensor or light-source part, so caches keyed by it never mistake a
    // changed profile, or a new one at a freed profile's address, for the
    // one they were built from.
    uint64_t revision() const { return m_revision; }

    // Selection of the active profiles.
    void selectSensorProfile(const KsMetadata& metadata, const KsPixel& clipLevels, float whiteLevel);
    void responseCorrection(float& gain, float& offset) const;
    void applyResponseCorrection();
    void adoptSensorProfile(const KsSensorProfile& profile);
    void selectIllumProfile(int type, const QString& name);
    bool matchColorTemperature(const KsPixel& neutral);
    void resetSelection();
    // Takes ownership of profile in every case.
    bool adoptIllumProfile(KsIllumProfile* profile, KsIllumProfile::Info& info);

    // Colour data.
    int computeReferenceWhite(const KsMetadata& metadata, bool allowAsShot);
    int updateReferenceWhite(const KsMetadata& metadata, bool allowAsShot);
    void setReferenceWhite(const KsPixelXYZ& white, const KsPixel& whiteBalance);
    KsPixelXYZ updateIllumWhite(KsIllumProfile& profile);
    void updateIllumWhites();
    KsIllumProfile* nearestIllumProfile(float temperature) const;
    void inferXYZToCameraMatrix(const KsMetadata& metadata);
    bool addIllumProfile(const KsMetadata& metadata);
    KsPixel cameraToXYZ(const KsPixel& camera) const;
    KsPixel xyzToCamera(const KsPixel& xyz) const;

    // Light sources of an image folder's ".colorprof" files that belong to
    // this profile's make, model and format; replaces those loaded before.
    void loadSessionProfiles(const QString& folder);

    // --- The profile directory ---------------------------------------------
    // Set once at start-up; a use before that throws.
    static QString profileDirectory();
    static void setProfileDirectory(const QString& path);
    // A make or model as a folder or file name: simplified, upper case,
    // blanks, '/' and '\' as '_', '*' as '8'. Control characters become
    // '_', and a name of dots only becomes underscores, so that no name
    // leads out of its folder.
    static QString normalizeMake(const QString& text);
    static QString normalizeModel(const QString& text);
    static QString profileFolder(const QString& make, const QString& model);
    // Deletes a camera's folder tree, then the make folder when empty.
    static void removeProfileFolder(const QString& makeFolder, const QString& modelFolder);
    static QList<FolderEntry> profileFolders();
    // The readable profiles of a folder (headers only), sorted by file
    // name; an empty format keeps every one.
    static QList<Info> listProfiles(const FolderEntry& entry, const QString& format);
    static QList<Info> listProfiles(const KsMetadata& metadata);
    // The installed profile for an image: the one made for its camera body,
    // else a generic one, else a named one, else one of another body.
    static bool findProfile(const KsMetadata& metadata, Info& info);

    // --- Clip levels ----------------------------------------------------------
    static QString clipDataPath(const KsMetadata& metadata);
    // A missing or unreadable file gives an empty list; reading stops at
    // the end of the text or at the first token that is not a number.
    static QList<ClipRecord> readClipData(const QString& path);
    // Writes a temporary file that replaces the old one; errors are logged.
    static void writeClipData(const QString& path, const QList<ClipRecord>& records);
    static bool findClipLevels(const QList<ClipRecord>& records, float iso, KsPixel& levels);
    static void setClipLevels(QList<ClipRecord>& records, float iso, const KsPixel& levels);
    // Folds measured levels into the image's clip file under one
    // process-wide lock and returns the stored maximum.
    static KsPixel clipLevels(const KsMetadata& metadata, const KsPixel& measured);

    // --- Installation ----------------------------------------------------------
    // Copies a ".prof" file to the place its own header names, asking to
    // overwrite, merge or cancel when one is there already.
    static void installProfile(const QString& sourcePath, QWidget* parent);
    // Merges chosen sensor and light-source parts of the source into the
    // installed profile and saves it when the user confirms.
    static void mergeProfiles(const QString& sourcePath, const QString& installedPath, QWidget* parent);

    // One information line: the nine elements in row order times factor.
    static void logMatrix(const KsMatrix& m, float factor);

    // The image values the selection uses.
    static int isoOf(const KsMetadata& metadata);
    static int megapixelsOf(const KsMetadata& metadata);

private:
    // The path, absolute and cleaned, when it lies below the profile
    // directory; else a KsEx, before anything is made, written or removed.
    static QString insideProfileDirectory(const QString& path);

    void freeLists();
    void selectDefaultIllum();
    void takeIllum(const KsIllumProfile* profile);
    bool whiteFromLevels(const QList<float>& levels);
    void takeReference(const KsIllumProfile& profile, int source);

    Info m_info;
    QList<KsSensorProfile*> m_sensorProfiles;
    QList<KsIllumProfile*> m_illumProfiles;
    KsSensorProfile m_sensorProfile;
    KsIllumProfile m_illumProfile;
    KsPixelXYZ m_referenceWhite;
    KsPixel m_whiteBalance{256.0f, 256.0f, 256.0f, 256.0f};
    int32_t m_referenceSource = 0;
    KsMatrix m_xyzToCameraMatrix = KsMatrix::identity(3, 3);
    KsMatrix m_cameraToXyzMatrix = KsMatrix::identity(3, 3);
    bool m_enabled = true;
    float m_matchedTemperature = 0.0f;
    int32_t m_selectedIllumType = -2;
    QString m_selectedIllumName;
    uint64_t m_revision = 0;

    void touchRevision();
};

// With data sets; reading is mode 2.
KsByteStream& operator<<(KsByteStream& stream, const KsCameraProfile& profile);
KsByteStream& operator>>(KsByteStream& stream, KsCameraProfile& profile);
