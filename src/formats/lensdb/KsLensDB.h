#pragma once

#include <QList>
#include <QMultiMap>
#include <QString>
#include <QStringList>

class KsMeta_aux;

// The lens table of one camera maker: rows of (key text, lens record) and
// the words that mark the maker's own lenses. A table is filled by its
// constructor and read-only afterwards, so any number of threads may read
// it at once.
class KsLensDB
{
public:
    // One table row, and the form in which candidates travel.
    struct Lens
    {
        QString name;
        QString key;
        float minFocal = 0.0f;
        float maxFocal = 0.0f;
        float wideFNumber = 0.0f;
        float teleFNumber = 0.0f;
        float teleconverter = 1.0f;
        float score = 0.0f;
        bool placed = false;

        bool operator<(const Lens& other) const { return score < other.score; }
    };

    KsLensDB();
    KsLensDB(const KsLensDB&) = delete;
    KsLensDB& operator=(const KsLensDB&) = delete;
    virtual ~KsLensDB();

    // The image's key: by default its auxiliary LensID text, empty when
    // unset.
    virtual QString lensKey(const KsMeta_aux& aux) const;
    // The teleconverter factors to try with this maker's lenses, in order.
    virtual QList<float> teleconverterFactors() const;
    // The rows stored under exactly this key, first added first.
    virtual QList<Lens> lookup(const QString& key) const;

    // Every row: keys in ascending text order, rows of a key as added.
    QList<Lens> allLenses() const;
    // The records that name a maker word (then the make) first, word by
    // word; a record that names several words comes once per word.
    QList<Lens> orderByMakerWords(QList<Lens> records, const QString& make) const;

    // Mismatch of a record against the image's LensInfo range (i1, i2),
    // the shot's focal length and maximum-aperture F-number (each 0 when
    // unknown), with the record scaled by a teleconverter factor. 1 or
    // less is plausible; -1 means nothing contradicted it; 999999 that
    // nothing could be compared.
    static float matchScore(const Lens& lens, float i1, float i2, float focal, float aperture, float factor);

    QMultiMap<QString, Lens> lenses;
    QStringList makerWords;

protected:
    void addLens(const QString& key, const QString& name);
};

// Fills the record's name, focal range, F-numbers and teleconverter factor
// from a lens name such as "Canon EF 70-200mm f/4L IS + 1.4x".
void parseLensName(const QString& name, KsLensDB::Lens& lens);

// The row with the first teleconverter factor that makes it plausible,
// named "<row> + <factor>x"; the bare row scored 999999 when none fits or
// the LensInfo range is unknown.
KsLensDB::Lens teleconverterName(const KsLensDB& table, const KsLensDB::Lens& lens, float i1, float i2,
                                 float focal, float aperture, const QList<float>& factors);

// Rewrites unknown and manual-lens names, drops repeats and moves an
// unknown name behind the real ones.
QStringList tidyLensNames(const QStringList& names, bool builtInLens, float focal);

// Whether an entry before index equals name, ignoring case and blanks.
bool isRepeatedName(const QString& name, int index, const QStringList& list);
