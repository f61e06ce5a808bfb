/*
 * Keeps an ordered list of colour records together with an id that stands for their content. Edits
 * to the list take a new id while copies share the id of their source, so comparing ids is enough
 * to tell whether a copy is needed. Each record also points back to the map that holds it, and
 * append and assign set that pointer. Both stored forms, XMP text and the tagged stream, are read
 * back through append, so loaded records follow the same rule.
 */
#include "processing/profiles/KsColorMap.h"

#include "io/KsMemoryStream.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "numerics/KsXMP.h"
#include "processing/profiles/KsColorMapConfig.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kTypeId = 10036;

QByteArray propertyName(const QString& name, const char* suffix) { return (name + QLatin1String(suffix)).toUtf8(); }

// QString::number always writes the C locale's form.
QString number(float v) { return QString::number(double(v), 'g', 6); }

// The C locale fixes the point as decimal sign whatever the user's settings, and infinities and
// NaN are refused.
bool parseFloat(const QString& text, float& value)
{
    bool ok = false;
    value = QLocale::c().toFloat(text, &ok);
    return ok && std::isfinite(value);
}

} // namespace

KsColorMap::KsColorMap()
    : m_id(true)
{
}

KsColorMap::KsColorMap(const KsColorMap& other)
    : m_id(true)
{
    // Copying goes through assign because the records must point to this map, not to the other
    // one.
    assign(other);
}

KsColorMap& KsColorMap::operator=(const KsColorMap& other)
{
    assign(other);
    return *this;
}

KsColorMap::~KsColorMap() = default;

void KsColorMap::touchId() { m_id.generate(); }

void KsColorMap::clear()
{
    m_records.clear();
    touchId();
}

void KsColorMap::append(const KsColorMapRecord& record)
{
    m_records.append(record);
    // The owner is set on the stored copy; the caller's record is left as it was.
    m_records.last().setOwner(this);
    touchId();
}

void KsColorMap::assign(const KsColorMap& other)
{
    // Equal ids count as equal content, which also covers self-assignment.
    if (&other == this || other.m_id == m_id)
        return;
    m_records = other.m_records;
    // The copied records still point to the other map until this loop has run.
    for (KsColorMapRecord& r : m_records)
        r.setOwner(this);
    m_id = other.m_id;
}

void KsColorMap::setDefaults(const float hues[7])
{
    // Clearing and each append take a new id, so two maps with the same defaults still count as
    // different.
    clear();
    for (int i = 0; i < 7; ++i)
        append(KsColorMapRecord(KsPixelLCH(50.0f, 50.0f, hues[i])));
}

void KsColorMap::setDefaultColors()
{
    static const float kHues[7] = {28.0f, 56.0f, 80.0f, 118.0f, 185.0f, 259.0f, 325.0f};
    setDefaults(kHues);
}

void KsColorMap::setEnhancementDefaults()
{
    static const float kHues[7] = {28.0f, 56.0f, 85.0f, 125.0f, 185.0f, 265.0f, 325.0f};
    setDefaults(kHues);
}

void KsColorMap::enhancementConfig(KsColorMapConfig& config) const
{
    config = KsColorMapConfig();
    config.setFlags(true, false, true, true, true, true, false, true, false);
    config.count = 7;
    const int n = count();
    for (int i = 0; i < n; ++i)
        config.appendRanges(0.0f, 360.0f, -90.0f, 90.0f, -50.0f, 50.0f, -50.0f, 50.0f, -30.0f, 30.0f);
    for (int i = 0; i < n; ++i) {
        // Each hue may move as far as its neighbours in list order, the last record wrapping to
        // the first. With the enhancement defaults record 0 gets 325 to 56, so a minimum above the
        // maximum means a range through 0. An empty map skips both loops and so the modulo by 0.
        const int next = (i + 1) % n;
        config.hueMax[i] = m_records[next].keyColor().H;
        config.hueMin[next] = m_records[i].keyColor().H;
    }
}

// --- XMP ------------------------------------------------------------------------

QString KsColorMap::recordText(const KsColorMapRecord& r)
{
    const KsPixelLCH& key = r.keyColor();
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
        .arg(number(key.L), number(key.C), number(key.H), QString::number(r.isEnabled() ? 1 : 0),
             number(r.affinity()), number(r.hueShift()), number(r.lightness()), number(r.saturation()));
}

bool KsColorMap::parseRecordText(const QString& text, KsColorMapRecord& record)
{
    const QStringList fields = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Fields beyond the eighth are ignored.
    if (fields.size() < 8)
        return false;
    float v[8];
    for (int i = 0; i < 8; ++i) {
        // The enabled flag is read as an integer below, so v[3] stays unset and must not be used.
        if (i == 3)
            continue;
        if (!parseFloat(fields[i], v[i]))
            return false;
    }
    bool ok = false;
    const int enabled = QLocale::c().toInt(fields[3], &ok);
    if (!ok)
        return false;
    // Nothing is written to the record until every field has parsed, so a failure leaves it
    // unchanged.
    record = KsColorMapRecord();
    record.setKeyColor(KsPixelLCH(v[0], v[1], v[2]));
    record.setEnabled(enabled == 1);
    record.setAffinity(v[4]);
    record.setHue(v[5]);
    record.setLightness(v[6]);
    record.setChroma(v[7]);
    return true;
}

void KsColorMap::writeXmp(const char* ns, const QString& name, KsXMP& xmp) const
{
    // With the name X and seven records this writes X_Count and X_0 to X_6.
    xmp.setInt(ns, propertyName(name, "_Count").constData(), count());
    for (int i = 0; i < count(); ++i)
        xmp.setString(ns, (name + QLatin1Char('_') + QString::number(i)).toUtf8().constData(),
                      recordText(m_records[i]));
}

void KsColorMap::readXmp(const char* ns, const QString& name, const KsXMP& xmp)
{
    int n = 0;
    // Without a count the map keeps its records and its id.
    if (!xmp.getInt(ns, propertyName(name, "_Count").constData(), n))
        return;
    // The limit keeps a wild count from driving the loop; a negative one leaves the map empty.
    n = std::max(0, std::min(n, kMaxXmpCount));
    m_records.clear();
    for (int i = 0; i < n; ++i) {
        QString text;
        KsColorMapRecord record;
        // An unreadable entry is dropped and later ones move up: a count of 3 with a bad X_1 gives
        // two records.
        if (xmp.getString(ns, (name + QLatin1Char('_') + QString::number(i)).toUtf8().constData(), text)
            && parseRecordText(text, record))
            append(record);
    }
    // Needed when no entry was appended, as emptying the list directly does not change the id.
    touchId();
}

// --- Tagged form ----------------------------------------------------------------

void KsColorMap::writeTagged(KsByteStream& stream) const
{
    KsTaggedWriter writer(stream, kTypeId, 1);
    KsMemoryStream scratch(256);
    for (const KsColorMapRecord& r : m_records) {
        // One buffer serves all records, so it is emptied before each one.
        scratch.clear();
        r.writeTagged(scratch);
        writer.putObject(1, scratch, false);
    }
}

void KsColorMap::readTagged(KsByteStream& stream)
{
    clear();
    KsTaggedReader reader(stream, kTypeId, QStringLiteral("KsColorMap"));
    while (reader.next()) {
        // Entries with other tags are passed over, not treated as errors.
        if (reader.tag() != 1)
            continue;
        KsColorMapRecord record;
        record.readTagged(reader.getObject());
        append(record);
    }
}
