/*
 * Works out which lens names fit an image and in what order. The camera make selects a table, the
 * table's key or a search of all its rows supplies records, and these are scored against the
 * shot's focal range, focal length and aperture, with teleconverters tried where needed. The name
 * the camera wrote is then merged in, and a built-in or unknown name is added where it applies.
 * Finally the user's choices and the image's stored first candidate may change the order. The
 * alias list is read several times on the way, so identifyLens holds the read lock throughout.
 */
#include "formats/lensdb/KsLensIdentify.h"

#include "core/KsReadLocker.h"
#include "formats/lensdb/KsLensDB_Canon.h"
#include "formats/lensdb/KsLensDB_Leica.h"
#include "formats/lensdb/KsLensDB_Minolta.h"
#include "formats/lensdb/KsLensDB_Nikon.h"
#include "formats/lensdb/KsLensDB_Null.h"
#include "formats/lensdb/KsLensDB_Olympus.h"
#include "formats/lensdb/KsLensDB_Pentax.h"
#include "formats/lensdb/KsUserLens.h"
#include "formats/metadata/KsLensHook.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsMeta_aux.h"
#include "formats/metadata/KsMeta_exif.h"
#include "formats/metadata/KsMeta_tiff.h"

#include <algorithm>
#include <cmath>

namespace {

// An entry is spelled as hasBuiltInLens leaves a name, the short maker word and then the model
// without words such as PowerShot. An entry "Canon PowerShot G10" would not be found from there.
// Spaces and case do not matter.
const char* const kBuiltInLensCameras[] = {
    "Canon G1",
    "Canon G2",
    "Canon G3",
    "Canon G4",
    "Canon G5",
    "Canon G6",
    "Canon G7",
    "Canon G8",
    "Canon G9",
    "Canon G10",
    "Canon G11",
    "Canon G12",
    "Canon G1 X",
    "Canon G1 X Mark II",
    "Canon G15",
    "Canon G16",
    "Canon S10",
    "Canon S20",
    "Canon S30",
    "Canon S40",
    "Canon S50",
    "Canon S60",
    "Canon S70",
    "Canon S80",
    "Canon S90",
    "Canon S95",
    "Canon S100",
    "Canon S110",
    "Canon S120",
    "Canon S200",
    "Canon S1 IS",
    "Canon S2 IS",
    "Canon S3 IS",
    "Canon S5 IS",
    "Canon SX1 IS",
    "Canon SX10 IS",
    "Canon SX20 IS",
    "Canon SX30 IS",
    "Canon SX40 HS",
    "Canon SX50 HS",
    "Canon SX100 IS",
    "Canon SX110 IS",
    "Canon SX120 IS",
    "Canon SX130 IS",
    "Canon SX150 IS",
    "Canon SX160 IS",
    "Canon SX170 IS",
    "Canon SX200 IS",
    "Canon SX210 IS",
    "Canon SX220 HS",
    "Canon SX230 HS",
    "Canon SX240 HS",
    "Canon SX260 HS",
    "Canon SX270 HS",
    "Canon SX280 HS",
    "Canon SX500 IS",
    "Canon SX600 IS",
    "Canon SX700 IS",
    "Nikon P330",
    "Nikon P340",
    "Nikon P7000",
    "Nikon P7100",
    "Nikon P7700",
    "Nikon P7800",
    "Nikon P900",
    "Fujifilm X10",
    "Fujifilm X20",
    "Fujifilm X30",
    "Fujifilm X70",
    "Fujifilm X100",
    "Fujifilm X100S",
    "Fujifilm X100T",
    "Fujifilm X100F",
    "Fujifilm X-S1",
    "Fujifilm XQ1",
    "Fujifilm XF1",
    "Kodak EasyShare Z990",
    "Leica D-LUX 5",
    "Leica V-LUX 3",
    "Minolta DiMAGE A1",
    "Minolta DiMAGE A2",
    "Minolta DiMAGE A200",
    "Minolta DiMAGE 5",
    "Minolta DiMAGE 7",
    "Minolta DiMAGE 7i",
    "Minolta DiMAGE 7Hi",
    "Minolta DiMAGE Z2",
    "Olympus STYLUS1",
    "Olympus XZ-2",
    "Olympus XZ-1",
    "Olympus SP570UZ",
    "Olympus SH-2",
    "Olympus TG-4",
    "Olympus TG-5",
    "Panasonic DMC-LF1",
    "Panasonic DMC-LX3",
    "Panasonic DMC-LX5",
    "Panasonic DMC-LX7",
    "Panasonic DMC-TZ60",
    "Panasonic DMC-FZ35",
    "Panasonic DMC-FZ45",
    "Panasonic DMC-FZ38",
    "Panasonic DMC-FZ150",
    "Panasonic DMC-FZ200",
    "Panasonic DMC-TZ101",
    "Panasonic DMC-ZS100",
    "Pentax MX-1",
    "Ricoh GR",
    "Ricoh GR II",
    "Ricoh GR Digital 3",
    "Ricoh GR Digital 4",
    "Ricoh CX5",
    "Samsung EX1",
    "Samsung EX2F",
    "Samsung WB2000",
    "Samsung Pro815",
    "Sony DSC-RX100",
    "Sony DSC-RX100M2",
    "Sony DSC-RX100M3",
    "Sony DSC-RX100M4",
    "Sony DSC-RX100M5",
    "Sony DSC-RX100M6",
    "Sony DSC-RX1",
    "Sony DSC-RX1R",
    "Sony DSC-RX1R2",
    "Sony DSC-RX10",
    "Sony DSC-RX10M3",
    "Sony DSC-RX10M4",
    "Sony DSC-HX100V",
    "Sony DSC-H400",
    "Sony DSC-HX200V",
    "Sony DSC-H200",
};

template <typename Table>
const KsLensDB& table()
{
    // There is one instance per table type, not per make: Minolta, Konica Minolta and Sony share
    // one table.
    static const Table instance;
    return instance;
}

QString foldedName(const QString& name)
{
    // simplified turns tabs and other white space into plain spaces first, so removing the spaces
    // removes all of it.
    return name.simplified().remove(QLatin1Char(' '));
}

bool startsWith(const QString& text, const char* prefix)
{
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// The inputs that identification reads of an image.
struct Shot
{
    QString key;
    QString make;
    // The shortest and longest focal length from LensInfo; both 0 when it is not set or has been
    // discarded as stale.
    float i1 = 0.0f;
    float i2 = 0.0f;
    float focal = 0.0f;
    float aperture = 0.0f;
    bool builtIn = false;
};

// A record of a lens name that the camera wrote, its maker word cleaned.
KsLensDB::Lens cameraLens(const KsItem<QString>& item)
{
    KsLensDB::Lens lens;
    // An unset or empty item gives a record with an empty name, which later steps read as no lens
    // name from the camera.
    if (item.isSet() && !item.value.isEmpty()) {
        parseLensName(item.value, lens);
        lens.name = normalizeLensMaker(lens.name);
    }
    return lens;
}

bool sameNumbers(const KsLensDB::Lens& a, const KsLensDB::Lens& b)
{
    // The tolerance absorbs rounding between sources: a lens of 18.05-55 mm equals one of 18-55 mm
    // with the same F-numbers, one of 17-55 mm does not.
    return std::fabs(a.minFocal - b.minFocal) <= 0.1f && std::fabs(a.maxFocal - b.maxFocal) <= 0.1f
        && std::fabs(a.wideFNumber - b.wideFNumber) <= 0.1f && std::fabs(a.teleFNumber - b.teleFNumber) <= 0.1f;
}

bool isAlias(const QString& name)
{
    // Compares the name alone, not the camera, so an alias given on one camera counts for all. The
    // caller holds lensLock.
    for (const KsUserLens& entry : loadLensAliases()) {
        if (entry.alias.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The rows of the image's key, or every row for a key-less image that
// carries a range or a focal length with an aperture.
QList<KsLensDB::Lens> rowSource(const KsLensDB& table, const Shot& shot, const KsLensDB::Lens& camera)
{
    if (!shot.key.isEmpty())
        return table.lookup(shot.key);
    // The whole table is searched only when neither a camera name nor a built-in lens explains the
    // shot. A range from 24 mm is enough, as is 50 mm with f/1.8; 50 mm with an unknown aperture
    // (0) yields no rows.
    if (camera.name.isEmpty() && !shot.builtIn
        && (shot.i1 > 1.0f || (shot.focal > 1.0f && shot.aperture > 1.1f)))
        return table.allLenses();
    return {};
}

// Whether the bare lens cannot have taken the shot: the shot's focal
// length lies outside the lens's range by more than the score's tolerance.
// A lens without a range, or a shot without a focal length, rules out
// nothing.
bool missesFocalLength(const KsLensDB::Lens& lens, float focal)
{
    if (focal <= 0.0f || lens.maxFocal <= 0.0f)
        return false;
    // Zeros for range and aperture leave the shot's focal length as the one value to score.
    return KsLensDB::matchScore(lens, 0.0f, 0.0f, focal, 0.0f, 1.0f) > 1.0f;
}

// Every row of a key is a candidate, however badly it scores, except a
// lens that cannot have taken the shot: makers give one number to several
// lenses, and a row of another focal range must not win over the name made
// from the file's own range. A teleconverter that brings such a row to the
// file's range makes it a candidate again.
float scoreRows(const KsLensDB& table, const Shot& shot, const QList<KsLensDB::Lens>& rows,
                QList<KsLensDB::Lens>& candidates)
{
    const bool keyed = !shot.key.isEmpty();
    for (KsLensDB::Lens row : rows) {
        row.score = KsLensDB::matchScore(row, shot.i1, shot.i2, shot.focal, shot.aperture, 1.0f);
        // Without a key, rows come from the entire table, so only a score below 1 admits one.
        if ((keyed && !missesFocalLength(row, shot.focal)) || row.score < 1.0f)
            candidates.append(row);
    }
    float best = keepBestCandidates(candidates);
    // A key-less search has admitted only scores below 1, so best exceeds 1 there just when
    // nothing was found and best is 1e38. A keyed image tries the teleconverters in any case.
    if (keyed || best > 1.0f) {
        const QList<float> factors = table.teleconverterFactors();
        for (const KsLensDB::Lens& row : rows) {
            const KsLensDB::Lens t =
                teleconverterName(table, row, shot.i1, shot.i2, shot.focal, shot.aperture, factors);
            // A converter record that scores at most 1 explains the shot even if the bare row
            // misses the focal length; a worse one counts only if the bare row could have taken
            // it.
            const bool possible = t.score <= 1.0f || !missesFocalLength(row, shot.focal);
            if ((keyed && t.score < best && possible) || (!keyed && t.score < 1.0f))
                candidates.append(t);
        }
        // The second pass measures the earlier candidates against the new best. If a bare row
        // scored 3 and a converter record 1.2, the limit falls to 2.4 and the bare row goes.
        best = keepBestCandidates(candidates);
    }
    return best;
}

void addCameraLens(const Shot& shot, KsLensDB::Lens camera, float best, QList<KsLensDB::Lens>& candidates)
{
    // With a key, a candidate of the same four numbers already stands for the camera's lens, so
    // the table's name is kept and the camera's is dropped. Without a key the camera's name is
    // added regardless.
    if (!shot.key.isEmpty()) {
        for (const KsLensDB::Lens& c : candidates) {
            if (sameNumbers(c, camera))
                return;
        }
    }
    // Score 0 puts the camera's name ahead of rows with higher scores under this key; the one name
    // excepted here has to earn its place by its real score.
    if (shot.key == QLatin1String("10") && camera.name != QLatin1String("Canon EF 50mm f/2.5 Macro"))
        camera.score = 0.0f;
    else
        camera.score = KsLensDB::matchScore(camera, shot.i1, shot.i2, shot.focal, shot.aperture, 1.0f);
    // A tie goes to the camera's name. With no candidates best is 1e38, so the order of the two
    // branches makes no difference then.
    if (best >= camera.score)
        candidates.prepend(camera);
    else
        candidates.append(camera);
}

QString rangeName(const char* prefix, const char* bare, const Shot& shot)
{
    if (shot.i1 == 0.0f && shot.i2 == 0.0f)
        return QLatin1String(bare);
    // The lower end decides the decimals of both ends. 8.8 and 25.7 give "9-26 mm", 50 and 50 give
    // "50 mm", and 1.5 and 3 give "1.5-3.0 mm".
    const int decimals = shot.i1 < 2.0f ? 1 : 0;
    const QString low = QString::number(double(shot.i1), 'f', decimals);
    if (shot.i1 != shot.i2) {
        return QStringLiteral("%1 %2-%3 mm")
            .arg(QLatin1String(prefix), low, QString::number(double(shot.i2), 'f', decimals));
    }
    return QStringLiteral("%1 %2 mm").arg(QLatin1String(prefix), low);
}

void addGenericNames(const KsMeta_tiff& tiff, const KsMeta_aux& aux, const Shot& shot, float best,
                     const KsLensDB::Lens& camera, QList<KsLensDB::Lens>& candidates)
{
    // A built-in lens gets its generic name after any other candidates, and never an unknown name.
    if (shot.builtIn) {
        KsLensDB::Lens lens;
        lens.name = rangeName("Built-in", "Built-in lens", shot);
        candidates.append(lens);
        return;
    }
    if (!candidates.isEmpty() && !(shot.key.isEmpty() && best > 1.0f && camera.name.isEmpty()))
        return;
    KsLensDB::Lens unknown;
    unknown.name = rangeName("Unknown", "Unknown", shot);
    candidates.append(unknown);
    // Aliases are looked up by the generated name, such as "Unknown 24-70 mm". Changing the
    // wording or rounding in rangeName would therefore cut stored aliases off from their images.
    const KsUserLens probe(tiff, aux, unknown.name);
    for (const KsUserLens& entry : loadLensAliases()) {
        if (probe.matches(entry)) {
            KsLensDB::Lens named = unknown;
            named.name = entry.alias;
            candidates.append(named);
        }
    }
}

} // namespace

const QStringList& builtInLensCameras()
{
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const QStringList names = [] {
        QStringList list;
        for (const char* name : kBuiltInLensCameras)
            list.append(QString::fromLatin1(name));
        return list;
    }();
    return names;
}

bool isBuiltInLensCamera(const QString& name)
{
    // Both sides are folded and compared whole: "canon g1x" finds "Canon G1 X" but not "Canon G1".
    const QString folded = foldedName(name);
    for (const QString& camera : builtInLensCameras()) {
        if (foldedName(camera).compare(folded, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool hasBuiltInLens(const QString& make, const QString& model)
{
    QString m = model.trimmed();
    // Reduces the model to the list's spelling: "Canon PowerShot G10" becomes "Canon  G10", whose
    // doubled space vanishes in folding.
    for (const char* word : {"FinePix", "PowerShot", "CoolPix", "Lumix"})
        m.remove(QLatin1String(word), Qt::CaseInsensitive);
    m.replace(QLatin1String("MAXXUM"), QLatin1String("DYNAX"), Qt::CaseInsensitive);
    m.replace(QLatin1String("ALPHA SWEET"), QLatin1String("DYNAX 5D"), Qt::CaseInsensitive);
    // Tried first without the make, for models that already begin with the maker's name.
    if (isBuiltInLensCamera(m))
        return true;
    QString k = make.trimmed();
    if (startsWith(k, "Konica"))
        k = QStringLiteral("Minolta");
    // Cuts a long make down to its first word or words. "NIKON CORPORATION" with model "COOLPIX
    // P7000" becomes "Nikon P7000", which is in the list.
    for (const char* word : {"Nikon", "Canon", "Olympus", "Sony", "FujiFilm", "Kodak", "Mamiya", "Panasonic",
                             "Phase One", "Sony"}) {
        if (startsWith(k, word))
            k = QLatin1String(word);
    }
    if (isBuiltInLensCamera(k + m))
        return true;
    // Some cameras listed under Pentax may carry a Ricoh make: model "MX-1" is found as "Pentax
    // MX-1" on this second try.
    if (startsWith(k, "Ricoh"))
        return isBuiltInLensCamera(QStringLiteral("Pentax") + m);
    return false;
}

QString normalizeLensMaker(const QString& text)
{
    if (text == QLatin1String("----"))
        return QString();
    // cut is the length of the first word and its space: "Nikon Nikon 50mm" loses 6 characters and
    // becomes "Nikon 50mm". The first matching rule ends the search, so one word at most is
    // dropped.
    static const struct
    {
        const char* prefix;
        int cut;
    } rules[] = {{"Olympus Olympus", 8}, {"Minolta Minolta", 8}, {"Sony Sony", 5},    {"Canon Canon", 6},
                 {"Nikon Nikon", 6},     {"Nikon Zeiss", 6},     {"Leica Leica", 6}};
    for (const auto& rule : rules) {
        if (startsWith(text, rule.prefix))
            return text.mid(rule.cut);
    }
    return text;
}

float maxApertureFNumber(const KsItem<float>& maxApertureValue)
{
    if (!maxApertureValue.isSet())
        return 0.0f;
    // A value of 4 gives 2^2, or f/4; a value of 3 gives 2^1.5, about f/2.83.
    return float(std::pow(2.0, 0.5 * double(maxApertureValue.value)));
}

float keepBestCandidates(QList<KsLensDB::Lens>& records)
{
    float best = 1e38f;
    for (const KsLensDB::Lens& record : records)
        best = std::min(best, record.score);
    QList<KsLensDB::Lens> kept;
    for (const KsLensDB::Lens& record : records) {
        // The fixed limit of 1 matters for very good scores: with best 0.2 it still keeps 0.9, and
        // with best 0 it keeps the best record itself, since 0 < 0 is false. With best 3, a 5.9
        // stays and a 6 goes.
        if (record.score < 2.0f * best || record.score < 1.0f)
            kept.append(record);
    }
    // A stable sort leaves equal scores in the order in which the records came in.
    std::stable_sort(kept.begin(), kept.end());
    records = kept;
    return best;
}

const KsLensDB& lensTableForMake(const QString& make)
{
    // Matches the start of the make without regard to case, so "NIKON CORPORATION" finds the Nikon
    // table.
    if (startsWith(make, "Canon"))
        return table<KsLensDB_Canon>();
    if (startsWith(make, "Konica Minolta"))
        return table<KsLensDB_Minolta>();
    if (startsWith(make, "Leica"))
        return table<KsLensDB_Leica>();
    if (startsWith(make, "Minolta"))
        return table<KsLensDB_Minolta>();
    if (startsWith(make, "Nikon"))
        return table<KsLensDB_Nikon>();
    if (startsWith(make, "Olympus"))
        return table<KsLensDB_Olympus>();
    if (startsWith(make, "Pentax") || startsWith(make, "Ricoh"))
        return table<KsLensDB_Pentax>();
    if (startsWith(make, "Sony"))
        return table<KsLensDB_Minolta>();
    return KsLensDB_Null::instance();
}

QList<KsLensDB::Lens> lensCandidates(const KsLensDB& table, const KsMeta_tiff& tiff, const KsMeta_aux& aux,
                                     float focal, float aperture)
{
    Shot shot;
    shot.key = table.lensKey(aux);
    shot.make = tiff.Make.valueOr(QString());
    if (aux.LensInfo.isSet()) {
        shot.i1 = aux.LensInfo.value.minFocal;
        shot.i2 = aux.LensInfo.value.maxFocal;
    }
    shot.focal = focal;
    shot.aperture = aperture;
    shot.builtIn = hasBuiltInLens(shot.make, tiff.Model.valueOr(QString()));

    // LensModel alone decides here whether a key-less image searches the whole table; the Lens
    // item replaces it further down, before the name joins the candidates.
    KsLensDB::Lens camera = cameraLens(aux.LensModel);
    const QList<KsLensDB::Lens> rows = rowSource(table, shot, camera);
    // Sony bodies may keep the LensInfo of an earlier lens.
    if (!shot.key.isEmpty() && startsWith(shot.make, "Sony") && shot.focal > 5.0f
        && (shot.i1 * 0.95f > shot.focal || shot.i2 * 1.05f < shot.focal))
        shot.i1 = shot.i2 = 0.0f;

    QList<KsLensDB::Lens> candidates;
    const float best = scoreRows(table, shot, rows, candidates);
    // Ordering by maker words comes before the camera's name is added, so it cannot move that name
    // from its place.
    candidates = table.orderByMakerWords(candidates, shot.make);

    if (aux.Lens.isSet() && !aux.Lens.value.isEmpty())
        camera = cameraLens(aux.Lens);
    // A name the user gave a lens is never taken from the file.
    if (isAlias(camera.name))
        camera.name.clear();
    // best still describes the table's candidates alone; the camera's name is placed by comparison
    // with it, so scoring must come first.
    if (!camera.name.isEmpty())
        addCameraLens(shot, camera, best, candidates);
    // Runs last because it depends on whether the earlier steps left any candidate.
    addGenericNames(tiff, aux, shot, best, camera, candidates);
    return candidates;
}

QStringList identifyLens(const KsMeta_tiff& tiff, const KsMeta_aux& aux, float focal, float aperture,
                         bool& userResolved)
{
    const QString make = tiff.Make.valueOr(QString());
    const KsLensDB& table = lensTableForMake(make);
    userResolved = false;
    const bool builtIn = hasBuiltInLens(make, tiff.Model.valueOr(QString()));
    const QStringList stored = aux.LensCandidates.valueOr(QStringList());
    // Remembers the first name already stored in the image, so that it can be compared with the
    // fresh result below.
    QString first = stored.isEmpty() ? QString() : normalizeLensMaker(stored.first());

    // Held from the candidates on, so that no edit changes the alias list
    // while it is read.
    KsReadLocker locker(&lensLock());
    QStringList names;
    for (const KsLensDB::Lens& lens : lensCandidates(table, tiff, aux, focal, aperture))
        names.append(lens.name);
    names = applyUserLenses(tiff, aux, names, userResolved);
    // A stored placeholder says nothing about the lens, so it must not displace names found now.
    if (!names.isEmpty()
        && (first.compare(QLatin1String("Unknown"), Qt::CaseInsensitive) == 0
            || first.compare(QLatin1String("Unknown 0.0 mm"), Qt::CaseInsensitive) == 0))
        first.clear();
    // A stored name that the fresh list does not repeat goes back on top. The stored flag comes
    // with it, because applyUserLenses judged a list without that name.
    if (!first.isEmpty() && !isRepeatedName(first, 999999, names)) {
        names.prepend(first);
        userResolved = aux.LensUserResolved.valueOr(false);
    }
    return tidyLensNames(names, builtIn, focal);
}

QStringList identifyLens(const KsMeta_tiff& tiff, const KsMeta_exif& exif, const KsMeta_aux& aux,
                         bool& userResolved)
{
    // An unset focal length becomes 0, which the scoring steps treat as unknown.
    return identifyLens(tiff, aux, exif.FocalLength.valueOr(0.0f), maxApertureFNumber(exif.MaxApertureValue),
                        userResolved);
}

QStringList identifyLens(const KsMetadata& metadata, bool& userResolved)
{
    return identifyLens(metadata.tiff, metadata.exif, metadata.aux, userResolved);
}

void ksInstallLensIdentification()
{
    // The lambda selects the whole-record overload and captures nothing, so no object has to
    // outlive the hook.
    ksSetLensIdentifyHook([](const KsMetadata& metadata, bool& userResolved) {
        return identifyLens(metadata, userResolved);
    });
}
