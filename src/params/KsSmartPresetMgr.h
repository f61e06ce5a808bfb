#pragma once

#include "numerics/KsVector.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <limits>

class QWidget;

// Base of the trained ("smart") correction stores. Each store keeps one
// blob item per camera-and-lens key under the store root, holding the
// samples trained so far: the optical values an image was trained at and
// the setting values. A lookup interpolates the samples at the image's
// optical values, by the radial-basis blend of KsRBF or, for a store that
// asks for it, from the nearest sample of each octant around them. Stores
// are made for one operation and dropped; every write goes through the
// blob store's safe replace.
class KsSmartPresetMgr
{
    Q_DECLARE_TR_FUNCTIONS(KsSmartPresetMgr)
public:
    // What a store needs of an image's metadata; the image layer fills it
    // with the normalised camera and lens names. NaN means unknown.
    struct ImageInfo
    {
        QString fileFormat;
        QString make;
        QString model;
        QString lens;
        float focalLength = std::numeric_limits<float>::quiet_NaN();
        float aperture = std::numeric_limits<float>::quiet_NaN();
        float focusDistance = std::numeric_limits<float>::quiet_NaN();
        float iso = std::numeric_limits<float>::quiet_NaN();
    };
    // One trained sample: the optical values as given and the settings.
    struct Sample
    {
        KsVector key;
        KsVector values;
    };
    // Lookup quality: close samples around the image, moderately close
    // ones, or poor / none.
    enum Quality { Good = 0, Fair = 1, Poor = 2 };
    // How a lookup turns samples into values: the nearest sample of each
    // octant weighted by the inverse of its nearness; the radial-basis
    // blend of every sample; or the radial-basis blend of the nearest
    // sample of each octant.
    enum Interpolation { OctantInverseDistance, RadialBasis, OctantRadialBasis };

    virtual ~KsSmartPresetMgr();

    // The folder holding every store ("smart_presets" of the application
    // data folder); the application sets it at start-up.
    static void setStoreRoot(const QString& folder);
    static QString storeRoot();

    QString kind() const { return m_kind; }
    QString directory() const;
    QString extension() const { return m_extension; }
    int valueCount() const { return m_valueCount; }
    KsVector defaultValues() const { return m_defaults; }
    void setDefaultValues(const KsVector& values);

    // The blended values for the image, or the defaults, and the quality.
    // Quality 0 needs the nearest sample within one unit of the image's
    // key and the key inside the samples' range on every axis; 1 needs
    // the nearest within three units; anything else, a missing key, an
    // unreadable record or no samples give 2.
    int lookup(const ImageInfo& info, KsVector& values) const;
    // Stores a sample at the image's key, asking before one at the same
    // optical values is replaced; failures are shown. True when the
    // store changed.
    bool train(const ImageInfo& info, const KsVector& values, QWidget* parent = nullptr);
    // Asks, then removes the image's record; true when it was removed.
    bool resetRecords(const ImageInfo& info, QWidget* parent = nullptr);
    // Asks, then lets the user copy another record onto the image's.
    void copyFromOther(const ImageInfo& info, QWidget* parent = nullptr);
    // Shows the image's samples; true when the user removed some.
    bool viewRecords(const ImageInfo& info, const QString& title, QWidget* parent = nullptr);
    void exportStore();
    void importStore();

    // The record's item name and description; empty without a key.
    QString recordName(const ImageInfo& info) const;
    QString recordDescription(const ImageInfo& info) const;
    // The samples of the image's record; throws KsEx for a damaged one.
    QList<Sample> readSamples(const ImageInfo& info) const;

protected:
    KsSmartPresetMgr(const QString& kind, const QString& extension, int keyCount, int valueCount,
                     Interpolation interpolation = RadialBasis);

    // The parts of the record key, empty when the image gives none.
    virtual QStringList keyParts(const ImageInfo& info) const = 0;
    // The optical values of the image; false when they cannot be used.
    virtual bool opticalKey(const ImageInfo& info, KsVector& key) const = 0;
    // The key on the comparison scale: the squared distance of two scaled
    // keys is their nearness.
    virtual KsVector scaledKey(const KsVector& key) const = 0;
    // The key as the radial-basis blend sees it (the base-2 logarithm
    // scale of the stores); the scaled key unless a store says otherwise.
    virtual KsVector interpolationKey(const KsVector& key) const { return scaledKey(key); }

private:
    void writeSamples(const QString& name, const QString& description, const QList<Sample>& samples) const;
    QList<Sample> decode(const QString& name, const QByteArray& payload) const;
    int findSample(const QList<Sample>& samples, const KsVector& key) const;
    int blend(const KsVector& query, const QList<Sample>& samples, KsVector& values) const;
    void inverseDistanceBlend(const QList<Sample>& samples, const QVector<int>& best,
                              const QVector<float>& bestD, KsVector& values) const;
    bool radialBasisBlend(const KsVector& query, const QList<Sample>& samples, const QVector<int>& rows,
                          KsVector& values) const;
    QString sampleText(const Sample& sample) const;

    QString m_kind;
    QString m_extension;
    int m_keyCount;
    int m_valueCount;
    Interpolation m_interpolation;
    KsVector m_defaults;
};
