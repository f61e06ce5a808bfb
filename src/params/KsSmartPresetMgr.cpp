/*
 * Learns settings vectors for an image's optics and estimates them for similar images. recordName
 * picks the record and opticalKey the place within it: train reads the record, replaces or appends
 * one sample and writes everything back, while lookup blends the samples near the key and rates
 * the result. Samples are not cached between calls; each operation opens the kind's blob store
 * anew. lookup treats a damaged record as none, whereas training and the record dialogs report it.
 */
#include "params/KsSmartPresetMgr.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsWriteLocker.h"
#include "io/KsBlobManager.h"
#include "numerics/KsMatrix.h"
#include "numerics/KsRBF.h"
#include "params/KsPresetDialogs.h"

#include <QDataStream>
#include <QMutex>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr quint32 SampleMagic = 0x53505253u;  // "SRPS" little-endian
// decode demands exactly this number, so raising it makes the records already stored unreadable
// unless decode learns to take both.
constexpr quint32 SampleVersion = 1;
// A larger count marks the record as damaged before a single sample is read.
constexpr quint32 MaxSamples = 100000;

// Guards g_root, since a QString may not be read in one thread while another assigns it.
QMutex g_rootLock;
QString g_root;

void showError(QWidget* parent, const QString& message)
{
    if (KsPresetDialogs* d = KsPresetDialogs::installed())
        d->showError(parent, message, KsSmartPresetMgr::tr("Error"));
    else
        KsMessageLog::error(message);
}

int ask(QWidget* parent, const QString& message, const QStringList& buttons)
{
    KsPresetDialogs* d = KsPresetDialogs::installed();
    // -1 is no button's index; the callers test for 0, so no installed boxes means no change.
    return d ? d->ask(parent, message, buttons) : -1;
}

} // namespace

KsSmartPresetMgr::KsSmartPresetMgr(const QString& kind, const QString& extension, int keyCount, int valueCount,
                                   Interpolation interpolation)
    : m_kind(kind), m_extension(extension), m_keyCount(keyCount), m_valueCount(valueCount),
      m_interpolation(interpolation), m_defaults(valueCount, 0.0f)
{
}

KsSmartPresetMgr::~KsSmartPresetMgr() = default;

void KsSmartPresetMgr::setStoreRoot(const QString& folder)
{
    QMutexLocker lock(&g_rootLock);
    g_root = folder;
}

QString KsSmartPresetMgr::storeRoot()
{
    QMutexLocker lock(&g_rootLock);
    // The default is worked out on each call and not kept in g_root, so setting an empty root
    // returns to it.
    if (g_root.isEmpty())
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/smart_presets");
    return g_root;
}

QString KsSmartPresetMgr::directory() const
{
    return storeRoot() + QLatin1Char('/') + m_kind;
}

void KsSmartPresetMgr::setDefaultValues(const KsVector& values)
{
    // A vector of another length is ignored. lookup hands m_defaults on as the starting values,
    // and inverseDistanceBlend writes m_valueCount entries into them, so the length must hold.
    if (values.size() == m_valueCount)
        m_defaults = values;
}

QString KsSmartPresetMgr::recordName(const ImageInfo& info) const
{
    // No key parts give an empty name, which the callers read as an image without a record.
    return keyParts(info).join(QLatin1Char('_'));
}

QString KsSmartPresetMgr::recordDescription(const ImageInfo& info) const
{
    return keyParts(info).join(QStringLiteral(" : "));
}

QList<KsSmartPresetMgr::Sample> KsSmartPresetMgr::readSamples(const ImageInfo& info) const
{
    const QString name = recordName(info);
    if (name.isEmpty())
        return {};
    KsBlobManager store(directory(), m_extension);
    return decode(name, store.read(name));
}

QList<KsSmartPresetMgr::Sample> KsSmartPresetMgr::decode(const QString& name, const QByteArray& payload) const
{
    QList<Sample> samples;
    if (payload.isEmpty())
        return samples;
    QDataStream in(payload);
    in.setByteOrder(QDataStream::LittleEndian);
    // Must match writeSamples. By default QDataStream stores a float as an 8-byte double, while
    // the size check below counts 4 bytes a number.
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    quint32 magic = 0, version = 0, keys = 0, values = 0, count = 0;
    in >> magic >> version >> keys >> values >> count;
    // With 3 keys and 4 values a sample takes 28 bytes. A payload of 76 bytes leaves 56 after the
    // five header numbers, so a count of 2 passes and 3, needing 84, is refused. 64-bit arithmetic
    // keeps the product from overflowing.
    const qint64 sampleBytes = 4 * (qint64(m_keyCount) + m_valueCount);
    const qint64 left = payload.size() - 20;
    // Everything is checked before the loop, so a cut-off or foreign record throws instead of
    // yielding samples made of missing bytes.
    if (in.status() != QDataStream::Ok || magic != SampleMagic || version != SampleVersion
        || keys != quint32(m_keyCount) || values != quint32(m_valueCount) || count > MaxSamples
        || qint64(count) * sampleBytes > left)
        throw KsEx(tr("Damaged smart preset record '%1'").arg(name));
    for (quint32 i = 0; i < count; ++i) {
        Sample s{KsVector(m_keyCount), KsVector(m_valueCount)};
        for (int k = 0; k < m_keyCount; ++k)
            in >> s.key[k];
        for (int v = 0; v < m_valueCount; ++v)
            in >> s.values[v];
        samples.append(s);
    }
    return samples;
}

void KsSmartPresetMgr::writeSamples(const QString& name, const QString& description,
                                    const QList<Sample>& samples) const
{
    // The whole record is built in memory first, so the write lock is held just for the write
    // itself.
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << SampleMagic << SampleVersion << quint32(m_keyCount) << quint32(m_valueCount)
        << quint32(samples.size());
    for (const Sample& s : samples) {
        for (int k = 0; k < m_keyCount; ++k)
            out << s.key[k];
        for (int v = 0; v < m_valueCount; ++v)
            out << s.values[v];
    }
    KsBlobManager store(directory(), m_extension);
    KsWriteLocker lock(&store);
    store.write(name, description, payload);
}

int KsSmartPresetMgr::findSample(const QList<Sample>& samples, const KsVector& key) const
{
    const KsVector q = scaledKey(key);
    for (int i = 0; i < samples.size(); ++i) {
        const KsVector s = scaledKey(samples.at(i).key);
        bool same = true;
        // The tolerance applies to each axis in scaled units, so small rounding differences still
        // find the sample. A NaN component never matches.
        for (int k = 0; k < q.size() && same; ++k)
            same = std::fabs(s[k] - q[k]) <= 1e-4f;
        if (same)
            return i;
    }
    return -1;
}

int KsSmartPresetMgr::lookup(const ImageInfo& info, KsVector& values) const
{
    // The early Poor returns leave these defaults in place. Poor from blend can also come with
    // blended values, when the samples are merely far away, so callers cannot take Poor to mean
    // defaults.
    values = m_defaults;
    KsVector key;
    if (recordName(info).isEmpty() || !opticalKey(info, key))
        return Poor;
    QList<Sample> samples;
    try {
        samples = readSamples(info);
    } catch (...) {
        return Poor;  // an unreadable record counts as none
    }
    if (samples.isEmpty())
        return Poor;
    return blend(key, samples, values);
}

// The nearest sample of each octant around the query (a sample at or below
// the query on an axis, or above it) is found on the scaled keys; it gives
// the quality and, for the octant interpolations, the samples to blend.
int KsSmartPresetMgr::blend(const KsVector& query, const QList<Sample>& samples, KsVector& values) const
{
    const KsVector q = scaledKey(query);
    const int dims = q.size();
    // One octant for each combination of sides: 3 key axes give 8.
    const int octants = 1 << dims;
    QVector<int> best(octants, -1);
    QVector<float> bestD(octants, std::numeric_limits<float>::infinity());
    QVector<KsVector> scaled;
    for (int i = 0; i < samples.size(); ++i) {
        const KsVector s = scaledKey(samples.at(i).key);
        scaled.append(s);
        float d = 0.0f;
        int octant = 0;
        // Bit k is set when the sample lies above the query on axis k; equal counts as below. For
        // a query at (0, 0), a sample at (1, -1) gets d = 2 and octant 1, and one at (0, 2) gets d
        // = 4 and octant 2.
        for (int k = 0; k < dims; ++k) {
            d += (s[k] - q[k]) * (s[k] - q[k]);
            if (s[k] > q[k])
                octant |= 1 << k;
        }
        // The strict test keeps the earlier sample on a tie and never admits a NaN or infinite
        // distance.
        if (d < bestD[octant]) {
            bestD[octant] = d;
            best[octant] = i;
        }
    }
    float minD = std::numeric_limits<float>::infinity();
    QVector<int> kept;
    for (int o = 0; o < octants; ++o) {
        if (best[o] < 0)
            continue;
        kept.append(best[o]);
        minD = std::min(minD, bestD[o]);
    }
    if (kept.isEmpty())
        return Poor;  // keys that compare as NaN
    // The two octant modes blend at most one sample per octant; the remaining mode fits all
    // samples. The quality below is worked out the same way for each.
    if (m_interpolation == OctantInverseDistance) {
        inverseDistanceBlend(samples, best, bestD, values);
    } else {
        QVector<int> rows;
        if (m_interpolation == OctantRadialBasis) {
            rows = kept;
            std::sort(rows.begin(), rows.end());  // keep the samples' stored order
        } else {
            for (int i = 0; i < samples.size(); ++i)
                rows.append(i);
        }
        if (!radialBasisBlend(query, samples, rows, values))
            return Poor;
    }
    // Looks at all samples, not just the kept ones, one axis at a time. A sample level with the
    // query counts on both sides, so a single sample exactly at the query is enough.
    bool inside = true;
    for (int k = 0; k < dims && inside; ++k) {
        bool below = false, above = false;
        for (const KsVector& s : scaled) {
            below = below || s[k] <= q[k];
            above = above || s[k] >= q[k];
        }
        inside = below && above;
    }
    // minD is a squared distance, so the limits are 1 and 3 scaled units. A nearest sample 2 units
    // away gives 4 and Fair, one 3.5 units away gives 12.25 and Poor; one at 0.5 is still only
    // Fair when the query lies outside the samples' range.
    if (minD <= 1.0f && inside)
        return Good;
    return minD <= 9.0f ? Fair : Poor;
}

// Weights 1 / D; a sample at the query itself wins outright.
void KsSmartPresetMgr::inverseDistanceBlend(const QList<Sample>& samples, const QVector<int>& best,
                                            const QVector<float>& bestD, KsVector& values) const
{
    // blend calls this only with at least one octant filled; otherwise nearest would stay -1 and
    // index out of range.
    int nearest = -1;
    for (int o = 0; o < best.size(); ++o) {
        if (best[o] >= 0 && (nearest < 0 || bestD[o] < bestD[nearest]))
            nearest = o;
    }
    // Also keeps the weights below from dividing by zero.
    if (bestD[nearest] <= 1e-12f) {
        values = samples.at(best[nearest]).values;
        return;
    }
    KsVector sum(m_valueCount, 0.0f);
    float weights = 0.0f;
    for (int o = 0; o < best.size(); ++o) {
        if (best[o] < 0)
            continue;
        // bestD is already squared, so influence falls with the square of the distance. Values 10
        // at D = 1 and 20 at D = 4 get weights 1 and 0.25, giving 15 / 1.25 = 12.
        const float w = 1.0f / bestD[o];
        for (int v = 0; v < m_valueCount; ++v)
            sum[v] += w * samples.at(best[o]).values[v];
        weights += w;
    }
    for (int v = 0; v < m_valueCount; ++v)
        values[v] = sum[v] / weights;
}

// KsRBF::evaluate over the given samples with fixed widths of 2 in every
// dimension, normalisation on and the inverse quartic kernel. A failure of
// the fit leaves the values alone and answers false.
bool KsSmartPresetMgr::radialBasisBlend(const KsVector& query, const QList<Sample>& samples,
                                        const QVector<int>& rows, KsVector& values) const
{
    // The fit works on interpolationKey, not on the scaled keys that chose the rows; the query and
    // the samples must go through the same mapping.
    const KsVector x = interpolationKey(query);
    KsMatrix keys(rows.size(), x.size());
    KsMatrix settings(rows.size(), m_valueCount);
    // rows holds sample indices; row r of both matrices has to come from the same sample.
    for (int r = 0; r < rows.size(); ++r) {
        keys.setRow(r, interpolationKey(samples.at(rows[r]).key));
        settings.setRow(r, samples.at(rows[r]).values);
    }
    KsRBF::Options options;
    options.widthMode = 0;
    options.widths = KsVector(x.size(), 2.0f);
    options.normalize = true;
    options.kernel = 1;
    KsVector result;
    try {
        KsRBF rbf;
        result = rbf.evaluate(x, keys, settings, options);
    } catch (...) {
        // A fit that cannot be evaluated gives no estimate: the caller
        // learns it from the false result and keeps its values.
        result = KsVector();
    }
    // Catches the empty vector left by the handler as well as a result of the wrong width.
    if (result.size() != m_valueCount)
        return false;
    values = result;
    return true;
}

bool KsSmartPresetMgr::train(const ImageInfo& info, const KsVector& values, QWidget* parent)
{
    try {
        const QString name = recordName(info);
        KsVector key;
        if (name.isEmpty() || !opticalKey(info, key))
            throw KsEx(tr("The image has no camera, lens or exposure information to train with."));
        // Checked before the record is touched, because writeSamples writes m_valueCount numbers
        // for each sample whatever its vector holds.
        if (values.size() != m_valueCount)
            throw KsEx(tr("Wrong number of smart preset values (%1)").arg(values.size()));
        const QString description = recordDescription(info);
        // A damaged record throws here, so training stops with a message instead of replacing the
        // record with a single new sample.
        QList<Sample> samples = readSamples(info);
        const int existing = findSample(samples, key);
        if (existing >= 0) {
            const QString q = tr("A record for '%1' already exists.  Okay to overwrite?").arg(description);
            if (ask(parent, q, {tr("Yes"), tr("No")}) != 0)
                return false;
            // The key is replaced along with the values, as it may differ from the old one within
            // the tolerance.
            samples[existing] = Sample{key, values};
        } else {
            samples.append(Sample{key, values});
        }
        writeSamples(name, description, samples);
        return true;
    } catch (const KsEx& e) {
        showError(parent, e.message());
    } catch (...) {
        showError(parent, tr("Unspecified error while training smart preset"));
    }
    return false;
}

bool KsSmartPresetMgr::resetRecords(const ImageInfo& info, QWidget* parent)
{
    const QString name = recordName(info);
    if (name.isEmpty())
        return false;
    const QString q = tr("Remove the smart preset for '%1'?").arg(recordDescription(info));
    if (ask(parent, q, {tr("Yes"), tr("No")}) != 0)
        return false;
    try {
        KsBlobManager store(directory(), m_extension);
        // Tests the raw payload without decoding it, so a damaged record can still be removed.
        // With nothing stored the answer is false, as after a refusal.
        if (store.read(name).isEmpty())
            return false;
        store.remove(name);
        return true;
    } catch (const KsEx& e) {
        showError(parent, tr("Unable to remove smart preset: %1").arg(e.message()));
    }
    return false;
}

void KsSmartPresetMgr::copyFromOther(const ImageInfo& info, QWidget* parent)
{
    const QString name = recordName(info);
    if (name.isEmpty())
        return;
    const QString description = recordDescription(info);
    const QString q = tr("Copy another preset to the following preset?  ") + description;
    if (ask(parent, q, {tr("Yes"), tr("No")}) != 0)
        return;
    try {
        KsBlobManager store(directory(), m_extension);
        // Only the target is settled here; the choice of the source record is left to the store.
        store.copyFromOther(name, description, tr("smart preset"));
    } catch (const KsEx& e) {
        showError(parent, e.message());
    }
}

QString KsSmartPresetMgr::sampleText(const Sample& sample) const
{
    // Four significant digits, for display only: key (50, 2.8) with value 123.456 reads '50, 2.8 :
    // 123.5'.
    QStringList key, values;
    for (int k = 0; k < sample.key.size(); ++k)
        key << QString::number(double(sample.key[k]), 'g', 4);
    for (int v = 0; v < sample.values.size(); ++v)
        values << QString::number(double(sample.values[v]), 'g', 4);
    return key.join(QStringLiteral(", ")) + QStringLiteral(" : ") + values.join(QStringLiteral(", "));
}

bool KsSmartPresetMgr::viewRecords(const ImageInfo& info, const QString& title, QWidget* parent)
{
    KsPresetDialogs* d = KsPresetDialogs::installed();
    const QString name = recordName(info);
    if (!d || name.isEmpty())
        return false;
    try {
        QList<Sample> samples = readSamples(info);
        QStringList rows;
        for (const Sample& s : samples)
            rows << sampleText(s);
        QList<int> removed = d->viewRecords(parent, title, rows);
        // Removing from the end keeps the smaller indices valid. For rows 1 and 3, taking 1 first
        // would shift the samples, and index 3 would then hit the former row 4.
        std::sort(removed.begin(), removed.end(), std::greater<int>());
        // unique needs the sorted order; a row reported twice would otherwise cost its neighbour
        // as well.
        removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
        bool changed = false;
        for (int row : removed) {
            if (row >= 0 && row < samples.size()) {
                samples.removeAt(row);
                changed = true;
            }
        }
        // Removing the last sample leaves a record with a count of 0, which lookup treats like a
        // missing one.
        if (changed)
            writeSamples(name, recordDescription(info), samples);
        return changed;
    } catch (const KsEx& e) {
        showError(parent, e.message());
    }
    return false;
}

// Works on the kind's store without an image or a parent widget, so errors are shown with a null
// parent.
void KsSmartPresetMgr::exportStore()
{
    try {
        KsBlobManager store(directory(), m_extension);
        store.exportItems(tr("smart presets"));
    } catch (const KsEx& e) {
        showError(nullptr, e.message());
    }
}

// Imported records need no refresh, as the next lookup reads its record from the store again.
void KsSmartPresetMgr::importStore()
{
    try {
        KsBlobManager store(directory(), m_extension);
        store.importItems(tr("smart presets"));
    } catch (const KsEx& e) {
        showError(nullptr, e.message());
    }
}
