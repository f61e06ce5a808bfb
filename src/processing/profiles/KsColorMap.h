#pragma once

#include "core/KsGUID.h"
#include "processing/profiles/KsColorMapRecord.h"

#include <QString>
#include <QVector>

class KsByteStream;
class KsColorMapConfig;
class KsXMP;

// An editable list of key colours (KsColorMapRecord), the value of the
// colour-map parameters of the tone and black-and-white stages. The map's
// id is renewed by every change to the map or to one of its records, so
// two maps with one id hold the same content and a table built from a map
// is current while the map's id is unchanged. Copies keep the id; maps are
// values and exchange content through assign. No lock: one thread at a
// time.
class KsColorMap
{
public:
    // Records an XMP packet may give; larger counts are cut to it.
    static constexpr int kMaxXmpCount = 64;

    KsColorMap();
    KsColorMap(const KsColorMap& other);
    KsColorMap& operator=(const KsColorMap& other);
    ~KsColorMap();

    KsGUID id() const { return m_id; }
    void touchId();

    int count() const { return m_records.size(); }
    const KsColorMapRecord& at(int i) const { return m_records.at(i); }
    // For editing: the setters of the record renew this map's id.
    KsColorMapRecord& record(int i) { return m_records[i]; }

    void clear();
    // Appends a copy owned by this map.
    void append(const KsColorMapRecord& record);
    // Nothing when other is this map or has the same id; otherwise copies
    // of other's records and other's id.
    void assign(const KsColorMap& other);

    // The default map of a colour-map parameter and the default
    // colour-enhancement map: seven key colours of L 50, C 50.
    void setDefaultColors();
    void setEnhancementDefaults();
    // The editor's configuration for this map as colour-enhancement map;
    // each key hue may be dragged up to its neighbours' hues.
    void enhancementConfig(KsColorMapConfig& config) const;

    // The XMP form under property P: the integer P_Count and one text P_i
    // per record of eight numbers "L C H enabled affinity hueShift
    // lightness saturation", always with a decimal point whatever the
    // locale. Reading leaves the map alone without P_Count; otherwise it
    // takes P_Count (at most kMaxXmpCount, negative as 0) records and
    // passes over texts that are missing, short or not finite numbers.
    void writeXmp(const char* ns, const QString& name, KsXMP& xmp) const;
    void readXmp(const char* ns, const QString& name, const KsXMP& xmp);
    // The eight-number text of one record, and its parse (false for a
    // malformed text).
    static QString recordText(const KsColorMapRecord& record);
    static bool parseRecordText(const QString& text, KsColorMapRecord& record);

    // Tagged object 10036: one nested record (tag 1) per record.
    void writeTagged(KsByteStream& stream) const;
    void readTagged(KsByteStream& stream);

private:
    void setDefaults(const float hues[7]);

    KsGUID m_id;
    QVector<KsColorMapRecord> m_records;
};
