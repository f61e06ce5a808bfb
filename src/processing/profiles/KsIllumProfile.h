#pragma once

#include "core/KsGUID.h"
#include "numerics/KsMatrix.h"
#include "pixel/KsPixel.h"
#include "pixel/KsPixelXYZ.h"
#include "color/KsChromaSample.h"

#include <QList>
#include <QString>

#include <memory>

class KsByteStream;
class KsLut2x4;
class KsMetadata;
class KsProfileDataSet;
class KsSensorProfile;
class KsStatus;

// A light-source profile: how camera colours taken under one kind of light
// become working RGB (white-balance multipliers, a 3 x 3 matrix and a
// 25-point chroma table), the light's description, and the measurements
// it was built from. The profile owns its table and its data sets.
class KsIllumProfile
{
public:
    // The description of the light. Types: 0 no profile, 1 tungsten, 2
    // daylight/flash, 3 shade/skylight (1 to 3 the daylight family), 10 to
    // 12 fluorescents, 100 custom (with a name and description of its own;
    // every other type takes the translated texts of the type).
    class Info
    {
    public:
        Info();
        explicit Info(int type);

        // Every field at its default; sourceImage and fileName are kept.
        void clear();

        int type() const { return m_type; }
        void setType(int type);
        QString name() const { return m_name; }
        void setName(const QString& name) { m_name = name; }
        bool isExcluded() const { return m_isExcluded; }
        void setExcluded(bool excluded) { m_isExcluded = excluded; }
        KsGUID id() const { return m_id; }
        void setId(const KsGUID& id) { m_id = id; }
        KsGUID sourceId() const { return m_sourceId; }
        void setSourceId(const KsGUID& id) { m_sourceId = id; }
        bool isBuiltIn() const { return m_isBuiltIn; }
        void setBuiltIn(bool builtIn) { m_isBuiltIn = builtIn; }
        KsPixelXYZ white() const { return m_white; }
        // Also sets the temperature to the white's correlated colour
        // temperature.
        void setWhite(const KsPixelXYZ& white);
        bool hasWhite() const { return m_hasWhite; }
        void setHasWhite(bool known) { m_hasWhite = known; }
        KsPixel neutral() const { return m_neutral; }
        // Stores the colour scaled to mean 128.
        void setNeutral(const KsPixel& neutral);
        float temperature() const { return m_temperature; }
        const float* multipliers() const { return m_multipliers; }
        void setMultipliers(const float multipliers[3]);
        QString description() const { return m_description; }
        void setDescription(const QString& description) { m_description = description; }
        QString sourceImage() const { return m_sourceImage; }
        void setSourceImage(const QString& path) { m_sourceImage = path; }
        QString make() const { return m_make; }
        void setMake(const QString& make) { m_make = make; }
        QString model() const { return m_model; }
        void setModel(const QString& model) { m_model = model; }
        QString format() const { return m_format; }
        void setFormat(const QString& format) { m_format = format; }
        QString fileName() const { return m_fileName; }
        void setFileName(const QString& path) { m_fileName = path; }
        bool isRestored() const { return m_isRestored; }
        void setRestored(bool restored) { m_isRestored = restored; }
        int firstType() const { return m_firstType; }
        void setFirstType(int type) { m_firstType = type; }
        int secondType() const { return m_secondType; }
        void setSecondType(int type) { m_secondType = type; }

        bool isDaylightFamily() const { return m_type >= 1 && m_type <= 3; }
        // Same type and, for custom lights, the same name.
        bool matches(int type, const QString& name) const;
        bool operator==(const Info& other) const { return matches(other.m_type, other.m_name); }

        // Tagged object 10014.
        void write(KsByteStream& stream) const;
        void read(KsByteStream& stream);

    private:
        int32_t m_type = 0;
        QString m_name;
        bool m_isExcluded = false;
        KsGUID m_id;
        KsGUID m_sourceId;
        bool m_isBuiltIn = false;
        KsPixelXYZ m_white;
        bool m_hasWhite = false;
        KsPixel m_neutral{128.0f, 128.0f, 128.0f, 256.0f};
        float m_temperature = 5000.0f;
        float m_multipliers[3] = {1.0f, 1.0f, 1.0f};
        QString m_description;
        QString m_sourceImage;
        QString m_make;
        QString m_model;
        QString m_format;
        QString m_fileName;
        bool m_isRestored = false;
        int32_t m_firstType = 0;
        int32_t m_secondType = 0;
    };

    static constexpr int kTableSize = 25;

    // One chromaticity sample of the table fit (see KsChromaSample).
    using Sample = KsChromaSample;

    KsIllumProfile();
    // Copies the info, both matrices, the table and deep copies of the data
    // sets; a copy starts in use without warnings, an assigned profile
    // keeps its own warnings and in-use flag.
    KsIllumProfile(const KsIllumProfile& other);
    KsIllumProfile& operator=(const KsIllumProfile& other);
    ~KsIllumProfile();

    const Info& info() const { return m_info; }
    void setInfo(const Info& info) { m_info = info; }
    KsMatrix matrixTransform() const { return m_matrix; }
    KsMatrix inverseMatrixTransform() const { return m_inverse; }
    const KsLut2x4& lut() const { return *m_table; }
    KsLut2x4& lut() { return *m_table; }
    const QList<QString>& warnings() const { return m_warnings; }

    // Resets the transform, then takes m and its pseudo-inverse; a failed
    // inversion is logged and both become identity.
    void setMatrixTransform(const KsMatrix& m);
    // A fresh id, no source id, the neutral grey, identity matrices and a
    // zero 25-point table.
    void resetTransform();
    // Clears the info, resets the transform, deletes the data sets.
    void clear();

    bool isInUse() const { return m_inUse; }
    void setInUse(bool inUse) { m_inUse = inUse; }

    const QList<KsProfileDataSet*>& dataSets() const { return m_dataSets; }
    int dataSetCount() const { return m_dataSets.size(); }
    KsProfileDataSet* dataSet(int i) const { return m_dataSets.value(i); }
    // Takes ownership; replaces the first set measured on the same image.
    void addDataSet(KsProfileDataSet* set);

    // Tagged object 10015; the data sets only when asked.
    void write(KsByteStream& stream, bool withDataSets) const;
    void read(KsByteStream& stream, bool withDataSets);
    // Little-endian files. Saving writes a temporary file beside the
    // target and renames it over the target, so a failed save leaves the
    // old file whole.
    void loadFile(const QString& path, bool withDataSets);
    void saveFile(const QString& path, bool withDataSets) const;

    // This profile becomes the blend of a and b for a colour temperature,
    // weighted in mired between the two sources' temperatures.
    void interpolate(const KsIllumProfile& a, const KsIllumProfile& b, float temperature);

    // The daylight profile of a raw image's camera from its standard
    // matrix (the built-in table's, else the one the file carries: the
    // matrix calibrated for D65 when the file has two, scaled to the
    // pipeline's range): type 2, built in, the D50 white, null ids, a zero
    // table. False, with the profile unchanged, for other images, unknown
    // cameras and file matrices that cannot map colours (not 3 x 3, not
    // finite, a channel blind to white).
    bool fromCameraMatrix(const KsMetadata& metadata);
    // A new profile made by fromCameraMatrix, or null.
    static std::unique_ptr<KsIllumProfile> createFromCameraMatrix(const KsMetadata& metadata);

    // --- Building the profile from its chart shots ---
    // Fits the multipliers and the matrix through the data sets' fits, then
    // the table to what the matrix leaves wrong. Needs the data sets and
    // the info set (the build keeps type, names, white and texts; it
    // replaces the id, matrices, table, neutral and multipliers). Failures
    // of the falloff, glare and matrix fits and of the inversion become
    // warnings and the build goes on (identity where the matrix fit or the
    // inversion failed); the others leave the build as KsEx. Returns the
    // warnings, also kept in the profile. status gets the optimiser's
    // messages and progress.
    QList<QString> build(const KsSensorProfile& sensor, KsStatus* status);
    // The usable patches (glossy ones too, clipped ones not) of every data
    // set after multipliers and matrix, as chromaticity samples: all
    // neutral patches in one sample "Neutral", patches of one name
    // averaged across the data sets. In the order first met. A patch whose
    // corrected or target colour is not a finite number throws KsEx naming
    // the patch and its data set's source.
    QList<Sample> gatherSamples() const;

    // Infos of types 1, 2, 3, 10, 11, 12.
    static QList<Info> standardTypes();

    // Applying the profile: white balance (each channel times its
    // multiplier), the matrix (negative results set to 0), then the table's
    // correction. The run forms go four samples at a time, allocate
    // nothing and give the one-colour rule's results; inputs and outputs
    // are distinct arrays. Several threads may apply one profile at once.
    static void applyMultipliersToPlanes(const float* const in[3], const float multipliers[3], float* const out[3],
                                         int count);
    static void applyMultipliersToPixels(const KsPixel* in, const float multipliers[3], KsPixel* out, int count);
    void applyMatrixToPlanes(const float* const in[3], float* const out[3], int count) const;
    // Matrix and table, whether the profile is in use or not.
    void applyToPlanes(const float* const in[3], float* const out[3], float* const intermediate[3],
                       float* const scratch[3], int count) const;
    // Matrix and table; a plain copy when the profile is not in use. On
    // the AVX2 kernel path both run in one eight-lane pass with the same
    // bits.
    void applyToPixels(const KsPixel* in, KsPixel* out, int count) const;
    // One colour with the multipliers, clipped at clip when clip > 0, the
    // result's channels raised to 0; the colour itself when not in use.
    KsPixel transform(const KsPixel& color, const float multipliers[3], float clip) const;
    // The weighted mean CIEDE2000 error over the usable, non-flat-field
    // samples of one data set (index >= 0) or all; a patch with n similar
    // ones weighs 1 / n. 0 without samples; maxError gets the largest.
    float meanError(int index, bool matrixOnly, bool neutralOnly, float* maxError = nullptr) const;
    // The camera colour that transform maps to target, by gradient descent
    // from the inverse matrix's answer.
    void invertColor(KsPixel& color, const KsPixel& target, const float multipliers[3], float clip) const;

private:
    void deleteDataSets();

    Info m_info;
    KsMatrix m_matrix;
    KsMatrix m_inverse;
    std::unique_ptr<KsLut2x4> m_table;
    QList<QString> m_warnings;
    bool m_inUse = true;
    QList<KsProfileDataSet*> m_dataSets;
};

// The white-balance multipliers of a camera neutral: max / c for each
// channel c (raised to at least 1e-6), so the largest channel gets 1.
void ksMultipliersForNeutral(const KsPixel& neutral, float multipliers[3]);
// M (c0, c1, c2) and alpha for count pixels, every component raised to 0.
void ksApplyMatrixToPixels(const KsPixel* in, const KsMatrix& m, KsPixel* out, int count);
// (1 - t) b + t a, and the squared distance of two three-float points.
float ksIllumLerp(float a, float b, float t);
float ksIllumDistance2(const float* a, const float* b);
