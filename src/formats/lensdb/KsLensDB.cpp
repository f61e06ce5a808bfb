/*
 * Holds lens rows by key and measures how well a row fits the values recorded with a shot.
 * addLens() parses each name into focal lengths and F-numbers, the lookups hand out copies of the
 * rows, and matchScore() compares those numbers with the shot. Scores are mismatches, so lower is
 * better and 1 is the limit of plausibility; teleconverterName() uses that limit to pick a
 * converter.
 */
#include "formats/lensdb/KsLensDB.h"

#include "formats/metadata/KsMeta_aux.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

const float kNothingCompared = 999999.0f;

// Raises the score to the relative distance of value from target.
void raiseTo(float& score, float value, float target, float floor, float share)
{
    // The difference is counted in tolerances, the larger of a fixed floor and a share of the
    // target. With 0.9 and 0.02, a target of 200 tolerates 4, so 206 scores 1.5, while a target of
    // 24 falls back to 0.9. Keeping the maximum lets the worst property decide.
    score = std::max(score, std::fabs(value - target) / std::max(floor, share * target));
}

bool nearFactor(float value)
{
    for (float factor : {1.4f, 2.0f, 2.8f}) {
        if (std::fabs(value - factor) <= 0.05f)
            return true;
    }
    return false;
}

} // namespace

KsLensDB::KsLensDB() = default;

KsLensDB::~KsLensDB() = default;

QString KsLensDB::lensKey(const KsMeta_aux& aux) const
{
    return aux.LensID.valueOr(QString());
}

QList<float> KsLensDB::teleconverterFactors() const
{
    return {};
}

QList<KsLensDB::Lens> KsLensDB::lookup(const QString& key) const
{
    // The map keeps the newest row of a key first.
    QList<Lens> rows = lenses.values(key);
    std::reverse(rows.begin(), rows.end());
    return rows;
}

QList<KsLensDB::Lens> KsLensDB::allLenses() const
{
    QList<Lens> rows;
    const QStringList keys = lenses.uniqueKeys();
    // The base lookup is named explicitly to bypass overrides. A table whose lookup falls back
    // between keys, as Leica's does, would otherwise list some rows twice and miss others.
    for (const QString& key : keys)
        rows += KsLensDB::lookup(key);
    return rows;
}

QList<KsLensDB::Lens> KsLensDB::orderByMakerWords(QList<Lens> records, const QString& make) const
{
    // Records may carry the mark from an earlier ordering, which would drop them from the last
    // pass.
    for (Lens& record : records)
        record.placed = false;
    const QStringList words = makerWords + QStringList{make};
    QList<Lens> ordered;
    for (const QString& word : words) {
        for (Lens& record : records) {
            if (record.name.contains(word, Qt::CaseInsensitive)) {
                record.placed = true;
                ordered.append(record);
            }
        }
    }
    for (const Lens& record : records) {
        if (!record.placed)
            ordered.append(record);
    }
    return ordered;
}

float KsLensDB::matchScore(const Lens& lens, float i1, float i2, float focal, float aperture, float factor)
{
    const float s = factor * lens.minFocal;
    const float l = factor * lens.maxFocal;
    const float w = factor * lens.wideFNumber;
    const float t = factor * lens.teleFNumber;
    float score = -1.0f;
    if (i1 > 0.0f)
        raiseTo(score, i1, s, 0.9f, 0.02f);
    if (i2 > 0.0f)
        raiseTo(score, i2, l, 0.9f, 0.02f);
    // The focal length counts only when both ends of the LensInfo range are unknown, and then only
    // outside the lens's range. Inside it the score stays -1.
    if (i1 == 0.0f && i2 == 0.0f && focal > 0.0f) {
        if (focal < s)
            raiseTo(score, focal, s, 0.9f, 0.02f);
        if (focal > l)
            raiseTo(score, focal, l, 0.9f, 0.02f);
    }
    // Apertures between the two ends cost nothing: an f/3.5-5.6 lens accepts 4.5 as it is. At 3.2
    // the mismatch is 0.3 / 0.15 = 2, which is not plausible.
    if (aperture > 0.0f && std::isfinite(aperture)) {
        if (aperture <= w + 0.2f)
            raiseTo(score, aperture, w, 0.15f, 0.03f);
        if (aperture >= t - 0.2f)
            raiseTo(score, aperture, t, 0.15f, 0.03f);
        // At f/2.8 a difference of 0.2 would score 0.2 / 0.15 = 1.33; these lenses get a plausible
        // 0.9 instead, whatever the focal comparison gave.
        const float off = std::fabs(aperture - t);
        if (lens.name.startsWith(QLatin1String("Angenieux")) && off > 0.1f && off < 0.25f)
            return 0.9f;
    }
    if (score < 0.0f && focal == 0.0f)
        return kNothingCompared;
    return score;
}

void KsLensDB::addLens(const QString& key, const QString& name)
{
    Lens lens;
    parseLensName(name, lens);
    lens.key = key;
    lenses.insert(key, lens);
}

void parseLensName(const QString& name, KsLensDB::Lens& lens)
{
    static const QRegularExpression range(QStringLiteral(
        "(\\d+(?:\\.\\d+)?)(?:-(\\d+(?:\\.\\d+)?))?\\s*mm.*(?:[fF]\\/?)(\\d+(?:\\.\\d+)?)(?:-(\\d+(?:\\.\\d+)?))?"));
    static const QRegularExpression converter(QStringLiteral("\\+ (\\d+(?:\\.\\d+)?)[xX]$"));

    lens.name = name;
    // A name that does not match the pattern, such as "Macro-Adapter M", keeps these zeros.
    lens.minFocal = lens.maxFocal = lens.wideFNumber = lens.teleFNumber = 0.0f;
    lens.teleconverter = 1.0f;

    const QRegularExpressionMatch m = range.match(name);
    if (m.hasMatch()) {
        lens.minFocal = m.captured(1).toFloat();
        lens.maxFocal = m.captured(2).isEmpty() ? lens.minFocal : m.captured(2).toFloat();
        lens.wideFNumber = m.captured(3).toFloat();
        lens.teleFNumber = m.captured(4).isEmpty() ? lens.wideFNumber : m.captured(4).toFloat();
    }
    const QRegularExpressionMatch c = converter.match(name);
    if (c.hasMatch()) {
        const float factor = c.captured(1).toFloat();
        // The stored numbers describe the combination: "Canon EF 400mm f/2.8L + 2x" becomes 800mm
        // at f/5.6. A factor not within 0.05 of a known one leaves the lens unscaled.
        if (nearFactor(factor)) {
            lens.teleconverter = factor;
            lens.minFocal *= factor;
            lens.maxFocal *= factor;
            lens.wideFNumber *= factor;
            lens.teleFNumber *= factor;
        }
    }
}

KsLensDB::Lens teleconverterName(const KsLensDB& /*table*/, const KsLensDB::Lens& lens, float i1, float i2,
                                 float focal, float aperture, const QList<float>& factors)
{
    KsLensDB::Lens result = lens;
    if (i1 > 0.0f) {
        // The first factor that fits wins, not the best one, so the order of the list matters. For
        // a 70-200mm lens and a range of 140-400, 1.4 misses by far and 2 scores 0. Only name and
        // score change in the result; the focal range and F-numbers stay those of the bare row.
        for (float factor : factors) {
            const float score = KsLensDB::matchScore(lens, i1, i2, focal, aperture, factor);
            if (score <= 1.0f) {
                result.name = QStringLiteral("%1 + %2x").arg(lens.name, QString::number(double(factor), 'g', 6));
                result.score = score;
                return result;
            }
        }
    }
    result.score = kNothingCompared;
    return result;
}
