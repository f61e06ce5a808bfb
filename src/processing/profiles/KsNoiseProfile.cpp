/*
 * Holds per-channel noise tables, samples, kurtosis and clip levels, with copying, blending,
 * scaling and storage. The accessors go through checkChannel before they index the three-element
 * arrays. Validity is a flag of its own: clear and read drop it, blend and copyScaled derive it
 * from their inputs, and setLut leaves it as it is. Storage follows the flag, since write puts out
 * tables only for a valid profile and read grants validity only once three tables have arrived.
 */
#include "processing/profiles/KsNoiseProfile.h"

#include "core/KsEx.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "processing/profiles/KsTableBlend.h"

#include <cmath>

namespace {

constexpr uint32_t kTypeId = 10028;
// Stored tags are a base plus the channel index, so the three ranges must not overlap: blue
// samples are 4 + 2 = 6, and 7 already belongs to red kurtosis.
constexpr int kFirstTableTag = 1;  // 1 to 3
constexpr int kFirstSampleTag = 4; // 4 to 6
constexpr int kFirstKurtosisTag = 7; // 7 to 9
// The smallest sample record: its header alone.
constexpr int64_t kMinSampleBytes = 4;

} // namespace

KsNoiseProfile::KsNoiseProfile() = default;

KsNoiseProfile::KsNoiseProfile(const KsNoiseProfile& other) : KsRefCountBase()
{
    *this = other;
    // Assignment leaves the clip levels out, so without this loop a copy would fall back to the
    // defaults of 250.
    for (int c = 0; c < 3; ++c)
        m_clipLevels[c] = other.m_clipLevels[c];
}

KsNoiseProfile& KsNoiseProfile::operator=(const KsNoiseProfile& other)
{
    if (this == &other)
        return *this;
    m_valid = other.m_valid;
    for (int c = 0; c < 3; ++c) {
        m_tables[c] = other.m_tables[c];
        m_samples[c] = other.m_samples[c];
        m_kurtosis[c] = other.m_kurtosis[c];
    }
    return *this;
}

KsNoiseProfile::~KsNoiseProfile() = default;

void KsNoiseProfile::clear()
{
    m_valid = false;
    for (int c = 0; c < 3; ++c) {
        // The grid runs over x = 16 sqrt(level), so its ends 1 and 256 stand for the levels 1/256
        // and 256. A kurtosis of 3 is that of Gaussian noise.
        m_tables[c].init(1.0f, 256.0f, kTableSize);
        m_kurtosis[c] = 3.0f;
    }
}

void KsNoiseProfile::clearAll()
{
    clear();
    for (QVector<KsNoiseProfileSample>& s : m_samples)
        s.clear();
}

void KsNoiseProfile::checkChannel(int channel, const char* message)
{
    if (channel < 0 || channel > 2)
        throw KsEx(message);
}

const KsLUT& KsNoiseProfile::lut(int channel) const
{
    checkChannel(channel, "KsNoiseProfile::lut: Invalid channel index");
    return m_tables[channel];
}

float KsNoiseProfile::kurtosis(int channel) const
{
    checkChannel(channel, "KsNoiseProfile: Invalid channel index");
    return m_kurtosis[channel];
}

// Replaces one table without touching the validity flag; a caller that fills in all three must
// also call setValid before write will store them.
void KsNoiseProfile::setLut(int channel, const KsLUT& table)
{
    checkChannel(channel, "KsNoiseProfile::lut: Invalid channel index");
    m_tables[channel] = table;
}

void KsNoiseProfile::setKurtosis(int channel, float value)
{
    checkChannel(channel, "KsNoiseProfile: Invalid channel index");
    m_kurtosis[channel] = value;
}

const QVector<KsNoiseProfileSample>& KsNoiseProfile::samples(int channel) const
{
    checkChannel(channel, "KsNoiseProfile: Invalid channel index");
    return m_samples[channel];
}

QVector<KsNoiseProfileSample>& KsNoiseProfile::samples(int channel)
{
    checkChannel(channel, "KsNoiseProfile: Invalid channel index");
    return m_samples[channel];
}

// The getter returns the reduced value, not the one passed in: 256 is held as 238.08. Passing
// clipLevel results back in would reduce them again, to about 221.4.
void KsNoiseProfile::setClipLevels(float red, float green, float blue)
{
    m_clipLevels[0] = 0.93f * red;
    m_clipLevels[1] = 0.93f * green;
    m_clipLevels[2] = 0.93f * blue;
}

float KsNoiseProfile::clipLevel(int channel) const
{
    checkChannel(channel, "KsNoiseProfile: Invalid channel index");
    return m_clipLevels[channel];
}

void KsNoiseProfile::blend(const KsNoiseProfile& a, const KsNoiseProfile& b, float w)
{
    for (int c = 0; c < 3; ++c) {
        // Mixing into a local table lets this profile also be a or b, since neither input changes
        // before its channel has been blended.
        KsLUT mixed;
        ksBlendTables(mixed, a.m_tables[c], b.m_tables[c], w);
        m_tables[c] = mixed;
    }
    m_valid = a.m_valid && b.m_valid;
}

void KsNoiseProfile::copyScaled(const KsNoiseProfile& source, float factor)
{
    for (int c = 0; c < 3; ++c) {
        m_tables[c] = source.m_tables[c];
        m_tables[c].scaleY(factor);
    }
    m_valid = source.m_valid;
}

void KsNoiseProfile::scale(float a, float b)
{
    // The tables hold standard deviations, so a ratio of variances enters as its root: a = 100 and
    // b = 400 doubles every noise value. Repeated calls multiply up. A zero a or a negative ratio
    // would put infinity or NaN into all three tables.
    const float factor = std::sqrt(b / a);
    for (KsLUT& t : m_tables)
        t.scaleY(factor);
}

void KsNoiseProfile::write(KsByteStream& stream, bool withSamples) const
{
    KsMemoryStream nested;
    KsTaggedWriter writer(stream, kTypeId, 1);
    if (m_valid) {
        for (int c = 0; c < 3; ++c) {
            // One scratch stream serves every object, so it must be emptied first or the previous
            // channel's bytes would be stored again.
            nested.clear();
            m_tables[c].write(nested, true);
            writer.putObject(kFirstTableTag + c, nested, false);
        }
    }
    if (withSamples) {
        for (int c = 0; c < 3; ++c) {
            nested.clear();
            nested.putUInt32(uint32_t(m_samples[c].size()));
            for (const KsNoiseProfileSample& s : m_samples[c])
                s.write(nested);
            writer.putObject(kFirstSampleTag + c, nested, false);
        }
    }
    for (int c = 0; c < 3; ++c)
        writer.putFloat32(kFirstKurtosisTag + c, m_kurtosis[c]);
}

// The count comes from the file: it is checked against the nested
// object's bytes and the limit before the vector grows.
void KsNoiseProfile::readSamples(KsByteStream& nested, QVector<KsNoiseProfileSample>& samples)
{
    const int64_t size = nested.size();
    // Written as unsigned but read as signed, so a count of 2^31 or more turns negative and is
    // refused. A count of 100 needs at least 400 bytes after the count itself.
    const int32_t count = nested.getInt32();
    const int64_t left = size - nested.tell();
    if (count < 0 || count > kMaxSamples || int64_t(count) * kMinSampleBytes > left)
        throw KsEx(QStringLiteral("KsNoiseProfile::read: Invalid sample count %1").arg(count));
    // Samples are read into a local vector, so a throw midway leaves the caller's vector
    // unchanged.
    QVector<KsNoiseProfileSample> read(count);
    for (KsNoiseProfileSample& s : read)
        s.read(nested);
    samples = read;
}

void KsNoiseProfile::read(KsByteStream& stream, bool withSamples)
{
    // Clearing first means that a throw further down leaves the profile invalid, and that a
    // kurtosis tag absent from the stream keeps the value 3.
    clearAll();
    KsTaggedReader reader(stream, kTypeId, QStringLiteral("KsNoiseProfile"));
    bool haveTable[3] = {false, false, false};
    while (reader.next()) {
        const int tag = reader.tag();
        if (tag >= kFirstTableTag && tag < kFirstTableTag + 3) {
            m_tables[tag - kFirstTableTag].read(reader.getObject());
            haveTable[tag - kFirstTableTag] = true;
        } else if (tag >= kFirstSampleTag && tag < kFirstSampleTag + 3) {
            // Unwanted samples are not fetched; the loop relies on next() to step past them.
            if (withSamples)
                readSamples(reader.getObject(), m_samples[tag - kFirstSampleTag]);
        } else if (tag >= kFirstKurtosisTag && tag < kFirstKurtosisTag + 3) {
            m_kurtosis[tag - kFirstKurtosisTag] = reader.getFloat32();
        }
    }
    m_valid = haveTable[0] && haveTable[1] && haveTable[2];
}
