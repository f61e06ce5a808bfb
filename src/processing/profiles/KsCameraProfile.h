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

    // One information line: the nine elements in row order times factor.
    static void logMatrix(const KsMatrix& m, float factor);

    // The image values the selection uses.
    static int isoOf(const KsMetadata& metadata);
    static int megapixelsOf(const KsMetadata& metadata);

private:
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
