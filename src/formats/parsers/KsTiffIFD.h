#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>

class KsByteStream;
class KsMetadata;
class KsMeta_tiff;

// One entry of a TIFF directory. valuePos is the absolute stream position
// of the value (inside the entry when it fits there); the value bytes are
// known to lie inside the stream.
struct KsTiffEntry
{
    uint16_t tag = 0;
    uint16_t type = 0;
    uint64_t count = 0;
    int64_t valuePos = 0;
    uint64_t rawOffset = 0; // the offset word as stored, for IFD pointers
};

// What every directory of one TIFF block shares: the stream, the block's
// base (offsets count from it), its byte order, the BigTIFF flag, and the
// directories already read, so that loops and overlapping chains end.
struct KsTiffContext
{
    KsByteStream* stream = nullptr;
    int64_t base = 0;
    int64_t size = 0; // of the whole stream
    int byteOrder = 1;
    bool bigTiff = false;
    QSet<int64_t>* visited = nullptr;
    int depth = 0;

    // base + offset when the range [that, that + length) lies inside the
    // stream, else -1. Nothing wraps.
    int64_t checkedPos(uint64_t offset, uint64_t length) const;
};

// One TIFF image file directory (or a maker-note directory in that form),
// read whole on construction from an absolute position: its entries and
// its next-directory offset. Every value is bounds-checked before it is
// read; entries whose values fall outside the stream are dropped.
class KsTiffIFD
{
public:
    // Longest value block the getters copy.
    static constexpr uint64_t MaxValueBytes = 64u << 20;
    // Most directories one file may hold, all chains together.
    static constexpr int MaxDirectories = 512;

    // Throws KsEx when the directory itself lies outside the stream, was
    // already read (a loop) or the directory budget is spent.
    KsTiffIFD(const KsTiffContext& context, int64_t position, const QString& name);

    static int typeSize(uint16_t type);

    const QString& name() const { return m_name; }
    int64_t position() const { return m_position; }
    uint64_t nextOffset() const { return m_next; }
    const QList<KsTiffEntry>& entries() const { return m_entries; }
    const KsTiffContext& context() const { return m_context; }
    const KsTiffEntry* find(uint16_t tag) const;

    // Numeric values: integers of any width and sign, rationals as their
    // quotient. index counts values; false when absent or short.
    bool getUInt(uint16_t tag, uint32_t& value, uint32_t index = 0) const;
    bool getInt(uint16_t tag, int32_t& value, uint32_t index = 0) const;
    bool getFloat(uint16_t tag, float& value, uint32_t index = 0) const;
    bool getUInts(uint16_t tag, QList<uint32_t>& values, uint32_t maxCount = 4096) const;
    bool getFloats(uint16_t tag, QList<float>& values, uint32_t maxCount = 4096) const;
    // ASCII or undefined bytes up to the first NUL, trailing blanks cut.
    bool getString(uint16_t tag, QString& value) const;
    bool getBytes(uint16_t tag, QByteArray& value) const;
    double valueAt(const KsTiffEntry& entry, uint32_t index) const;
    QByteArray bytesOf(const KsTiffEntry& entry) const;

    // The TIFF baseline tags of this directory into a schema at a
    // priority; with metadata, also the values that belong to the other
    // schemas (texts, IPTC-IIM, Photoshop resources, ICC, XMP).
    void readBaselineTags(KsMeta_tiff& tiff, int priority, KsMetadata* metadata) const;

private:
    void readEntries();

    KsTiffContext m_context;
    int64_t m_position = 0;
    uint64_t m_next = 0;
    QString m_name;
    QList<KsTiffEntry> m_entries;
};
