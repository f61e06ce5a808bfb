/*
 * Keeps the cached facts about one image in an implicitly shared record: copies share the data
 * until a setter detaches its own. A record is filled from parsed metadata by fromMetadata or from
 * a byte stream by read, and write produces the form that read expects. The yes/no properties are
 * bits of a single flags word, changed through setFlag. The cache time is held in UTC in memory
 * but stored as local time.
 */
#include "browser/KsCachedProperties.h"

#include "core/KsEx.h"
#include "formats/metadata/KsMetadata.h"
#include "io/KsByteStream.h"
#include "io/KsLocalTime.h"

// The defaults describe a record that nothing has filled yet: no flags, so isValid is false,
// orientation 1, the TIFF value for an upright image, and version 1, because read refuses 0.
class KsCachedProperties::Data : public QSharedData
{
public:
    uint32_t version = 1;
    int32_t flags = 0;
    float rating = 0.0f;
    QString colorLabel;
    QString originalPath;
    KsDate dateCreated;
    KsDate createDate;
    KsDate modifyDate;
    int32_t urgency = 0;
    QDateTime cacheTime;
    int32_t orientation = 1;
};

KsCachedProperties::KsCachedProperties() : d(new Data) {}
// The copy operations and the destructor are defaulted here, not in the header, because the shared
// pointer needs the complete Data type to copy or free it.
KsCachedProperties::KsCachedProperties(const KsCachedProperties& other) = default;
KsCachedProperties& KsCachedProperties::operator=(const KsCachedProperties& other) = default;
KsCachedProperties::~KsCachedProperties() = default;

uint32_t KsCachedProperties::version() const { return d->version; }
void KsCachedProperties::setVersion(uint32_t version) { d->version = version; }
int32_t KsCachedProperties::flags() const { return d->flags; }
bool KsCachedProperties::isValid() const { return (d->flags & Valid) != 0; }
void KsCachedProperties::setValid(bool on) { setFlag(Valid, on); }
bool KsCachedProperties::isRaw() const { return (d->flags & Raw) != 0; }
void KsCachedProperties::setRaw(bool on) { setFlag(Raw, on); }
bool KsCachedProperties::hasOwnSettings() const { return (d->flags & OwnSettings) != 0; }
void KsCachedProperties::setOwnSettings(bool on) { setFlag(OwnSettings, on); }
bool KsCachedProperties::isLinkedRender() const { return (d->flags & LinkedRender) != 0; }
void KsCachedProperties::setLinkedRender(bool on) { setFlag(LinkedRender, on); }
bool KsCachedProperties::isTagged() const { return (d->flags & Tagged) != 0; }
void KsCachedProperties::setTagged(bool on) { setFlag(Tagged, on); }
float KsCachedProperties::rating() const { return d->rating; }
void KsCachedProperties::setRating(float rating) { d->rating = rating; }
QString KsCachedProperties::colorLabel() const { return d->colorLabel; }
void KsCachedProperties::setColorLabel(const QString& label) { d->colorLabel = label; }
QString KsCachedProperties::originalPath() const { return d->originalPath; }
void KsCachedProperties::setOriginalPath(const QString& path) { d->originalPath = path; }
KsDate KsCachedProperties::dateCreated() const { return d->dateCreated; }
void KsCachedProperties::setDateCreated(const KsDate& date) { d->dateCreated = date; }
KsDate KsCachedProperties::createDate() const { return d->createDate; }
void KsCachedProperties::setCreateDate(const KsDate& date) { d->createDate = date; }
KsDate KsCachedProperties::modifyDate() const { return d->modifyDate; }
void KsCachedProperties::setModifyDate(const KsDate& date) { d->modifyDate = date; }
int32_t KsCachedProperties::urgency() const { return d->urgency; }
void KsCachedProperties::setUrgency(int32_t urgency) { d->urgency = urgency; }
QDateTime KsCachedProperties::cacheTime() const { return d->cacheTime; }
void KsCachedProperties::setCacheTime(const QDateTime& time)
{
    // A valid time keeps its instant and changes only its form: 14:00 at two hours ahead of UTC is
    // held as 12:00. An invalid time is stored unchanged, so it stays recognisable as unset.
    d->cacheTime = time.isValid() ? time.toUTC() : time;
}
int32_t KsCachedProperties::orientation() const { return d->orientation; }
void KsCachedProperties::setOrientation(int32_t orientation) { d->orientation = orientation; }

void KsCachedProperties::setFlag(int32_t flag, bool on)
{
    // Only the given bit changes, so bits without an accessor survive. With flags 5, switching off
    // 4 leaves 1, and switching on 2 gives 7.
    d->flags = on ? (d->flags | flag) : (d->flags & ~flag);
}

int KsCachedProperties::cost() const
{
    // An estimate, not a byte count: the strings count in UTF-16 units, so a label of 3 and a path
    // of 40 give 163.
    return 120 + d->colorLabel.size() + d->originalPath.size();
}

KsCachedProperties KsCachedProperties::fromMetadata(const KsMetadata& metadata)
{
    KsCachedProperties p;
    p.setValid(true);
    p.setRaw(metadata.isRaw());
    p.setOwnSettings(metadata.hasOwnSettings());
    // The moment this record is made, not a time of the image file.
    p.setCacheTime(QDateTime::currentDateTimeUtc());
    QString original;
    // The flag and the path are set together; without an original file the flag stays off and the
    // path empty.
    if (metadata.originalFile(original)) {
        p.setLinkedRender(true);
        p.setOriginalPath(original);
    }
    const KsMeta_xmp& xmp = metadata.xmpBasic;
    // Missing values become plain defaults from here on, so a cached rating of 0 may mean either
    // unrated or an explicit 0.
    p.setRating(xmp.Rating.valueOr(0.0f));
    p.setColorLabel(xmp.Label.valueOr(QString()));
    // The Photoshop date wins over the XMP creation date. When only the latter is set, dateCreated
    // and createDate hold the same date; when neither is, both are empty.
    p.setDateCreated(metadata.photoshop.DateCreated.isSet() ? metadata.photoshop.DateCreated.value
                                                            : xmp.CreateDate.valueOr(KsDate()));
    p.setCreateDate(xmp.CreateDate.valueOr(KsDate()));
    p.setModifyDate(xmp.ModifyDate.valueOr(KsDate()));
    p.setUrgency(metadata.photoshop.Urgency.valueOr(0));
    p.setOrientation(metadata.tiff.Orientation.isSet() ? int32_t(metadata.tiff.Orientation.value) : 1);
    p.setTagged(xmp.Tagged.valueOr(false));
    return p;
}

// The fields carry no tags, so their order and types are the format: any change here needs the
// same change in read, or every later field is misread.
void KsCachedProperties::write(KsByteStream& stream) const
{
    stream.putUInt32(d->version);
    stream.putInt32(d->flags);
    stream.putFloat32(d->rating);
    stream.putString(d->colorLabel);
    stream.putString(d->originalPath);
    d->dateCreated.write(stream);
    d->createDate.write(stream);
    d->modifyDate.write(stream);
    stream.putInt32(d->urgency);
    // Stored as local time, which read turns back: 12:00 UTC at two hours ahead is written as
    // 14:00 and held as 12:00 again.
    stream.putDateTime(d->cacheTime.isValid() ? d->cacheTime.toLocalTime() : d->cacheTime);
    stream.putInt32(d->orientation);
}

void KsCachedProperties::read(KsByteStream& stream)
{
    // Everything is read into a fresh record, so an exception on the way leaves this object and
    // the copies sharing its data as they were.
    QSharedDataPointer<Data> r(new Data);
    r->version = stream.getUInt32();
    // Only 0 is refused; any other version is read with this same layout and kept.
    if (r->version == 0)
        throw KsEx("Damaged browser cache record");
    r->flags = stream.getInt32();
    r->rating = stream.getFloat32();
    r->colorLabel = stream.getString();
    r->originalPath = stream.getString();
    r->dateCreated.read(stream);
    r->createDate.read(stream);
    r->modifyDate.read(stream);
    r->urgency = stream.getInt32();
    // Held in UTC: comparing it with a file's time then needs no time-zone
    // lookup, which the C library repeats (a status call) on every local
    // conversion.
    const QDate date = stream.getDate();
    // Date and time are read in separate statements because C++ does not fix the order in which
    // function arguments are evaluated, and the stream holds the date first.
    const QTime time = stream.getTime();
    r->cacheTime = ksLocalToUtc(date, time);
    r->orientation = stream.getInt32();
    // Reached only when every field was read; the old data is released unless another copy still
    // uses it.
    d = r;
}

void KsCachedProperties::registerMetaType()
{
    // Lets the type travel as an argument of queued signals such as the queue's previewReady; the
    // queue's one-time registration calls this.
    qRegisterMetaType<KsCachedProperties>("KsCachedProperties");
}
