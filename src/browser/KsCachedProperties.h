#pragma once

// The image properties the browser sorts and badges by without opening
// the file. Implicitly shared; every setter detaches first. Its stream
// form is the ".props" file of the browser cache.

#include "io/KsDate.h"

#include <QDateTime>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

#include <cstdint>

class KsByteStream;
class KsMetadata;

class KsCachedProperties
{
public:
    enum Flags : int32_t { Valid = 1, Raw = 2, OwnSettings = 4, LinkedRender = 8, Tagged = 16 };

    KsCachedProperties();
    KsCachedProperties(const KsCachedProperties& other);
    KsCachedProperties& operator=(const KsCachedProperties& other);
    ~KsCachedProperties();

    uint32_t version() const;
    void setVersion(uint32_t version);
    int32_t flags() const;
    bool isValid() const;
    void setValid(bool on);
    bool isRaw() const;
    void setRaw(bool on);
    bool hasOwnSettings() const;
    void setOwnSettings(bool on);
    bool isLinkedRender() const;
    void setLinkedRender(bool on);
    bool isTagged() const;
    void setTagged(bool on);
    float rating() const;
    void setRating(float rating);
    QString colorLabel() const;
    void setColorLabel(const QString& label);
    QString originalPath() const;
    void setOriginalPath(const QString& path);
    KsDate dateCreated() const;
    void setDateCreated(const KsDate& date);
    KsDate createDate() const;
    void setCreateDate(const KsDate& date);
    KsDate modifyDate() const;
    void setModifyDate(const KsDate& date);
    int32_t urgency() const;
    void setUrgency(int32_t urgency);
    QDateTime cacheTime() const;
    void setCacheTime(const QDateTime& time);
    int32_t orientation() const;
    void setOrientation(int32_t orientation);

    // A valid record of the loaded metadata's browser properties.
    static KsCachedProperties fromMetadata(const KsMetadata& metadata);

    // What the memory properties cache charges for the record.
    int cost() const;

    void write(KsByteStream& stream) const;
    // Throws KsEx when the record is damaged (version 0, a length beyond
    // the remaining bytes).
    void read(KsByteStream& stream);

    static void registerMetaType();

private:
    void setFlag(int32_t flag, bool on);

    class Data;
    QSharedDataPointer<Data> d;
};

Q_DECLARE_METATYPE(KsCachedProperties)
