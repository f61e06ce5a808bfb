#include "browser/KsCachedPreview.h"

#include "core/KsEx.h"
#include "io/KsByteStream.h"
#include "io/KsLocalTime.h"
#include "io/KsMemoryStream.h"
#include "pixel/KsJpegCodec.h"
#include "color/KsRgb8Transform.h"

#include <memory>

namespace {

// The row conversion between the two profiles through their shared
// transform; empty when there is nothing to convert (a missing profile,
// or the same one) or Little CMS cannot join them, which leaves the
// pixels as they are.
KsRgb24Transform rgb24Function(const KsColorProfileRef& from, const KsColorProfileRef& to)
{
    const std::shared_ptr<const KsRgb8Transform> transform = KsRgb8Transform::cached(from, to);
    if (!transform)
        return KsRgb24Transform();
    return [transform](const uint8_t* src, uint8_t* dst, int count) { transform->transformRgb24(src, dst, count); };
}

} // namespace

class KsCachedPreview::Data : public QSharedData
{
public:
    uint32_t version = 1;
    QString path;
    uint32_t flags = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t sizeClass = 0;
    QDateTime time;
    QByteArray fingerprint;
    QByteArray encoded;
};

KsCachedPreview::KsCachedPreview() : d(new Data) {}
KsCachedPreview::KsCachedPreview(const KsCachedPreview& other) = default;
KsCachedPreview& KsCachedPreview::operator=(const KsCachedPreview& other) = default;
KsCachedPreview::~KsCachedPreview() = default;

uint32_t KsCachedPreview::version() const { return d->version; }
void KsCachedPreview::setVersion(uint32_t version) { d->version = version; }
QString KsCachedPreview::path() const { return d->path; }
void KsCachedPreview::setPath(const QString& path) { d->path = path; }
bool KsCachedPreview::isUpToDate() const { return (d->flags & UpToDate) != 0; }
bool KsCachedPreview::isProxy() const { return (d->flags & Proxy) != 0; }
uint32_t KsCachedPreview::flags() const { return d->flags; }
uint32_t KsCachedPreview::width() const { return d->width; }
uint32_t KsCachedPreview::height() const { return d->height; }
uint32_t KsCachedPreview::sizeClass() const { return d->sizeClass; }
void KsCachedPreview::setSizeClass(uint32_t sizeClass) { d->sizeClass = sizeClass; }
QDateTime KsCachedPreview::time() const { return d->time; }
// Held in UTC, as the file times it is compared with: a comparison of a
// local time costs a time-zone lookup, with a status call, every time.
void KsCachedPreview::setTime(const QDateTime& time) { d->time = time.isValid() ? time.toUTC() : time; }
QByteArray KsCachedPreview::fingerprint() const { return d->fingerprint; }
void KsCachedPreview::setFingerprint(const QByteArray& fingerprint) { d->fingerprint = fingerprint; }
const QByteArray& KsCachedPreview::encodedImage() const { return d->encoded; }
QByteArray& KsCachedPreview::encodedImage() { return d->encoded; }

void KsCachedPreview::setUpToDate(bool on)
{
    d->flags = on ? (d->flags | UpToDate) : (d->flags & ~uint32_t(UpToDate));
}

void KsCachedPreview::setProxy(bool on)
{
    d->flags = on ? (d->flags | Proxy) : (d->flags & ~uint32_t(Proxy));
}

void KsCachedPreview::setSize(uint32_t width, uint32_t height)
{
    d->width = width;
    d->height = height;
}

void KsCachedPreview::setImage(const QImage& image, const KsColorProfileRef& profile)
{
    if (image.isNull()) {
        d->encoded.clear();
        setSize(0, 0);
        return;
    }
    KsMemoryStream stream(1024);
    // Each row is converted on its way into the encoder.
    ksQImageToJpeg(image, rgb24Function(profile, KsColorProfile::adobeRGB()), stream);
    const uint32_t n = static_cast<uint32_t>(stream.size());
    d->encoded = QByteArray(reinterpret_cast<const char*>(stream.data()), static_cast<int>(n));
    setSize(static_cast<uint32_t>(image.width()), static_cast<uint32_t>(image.height()));
}

QImage KsCachedPreview::image(const KsColorProfileRef& target, int wantedSize) const
{
    if (d->encoded.isEmpty())
        return QImage();
    // The stream only reads the bytes, in place. Each row is converted
    // as it comes out of the decoder, while it is in the cache.
    KsMemoryStream stream(const_cast<char*>(d->encoded.constData()), static_cast<uint32_t>(d->encoded.size()));
    return ksJpegToQImage(stream, rgb24Function(KsColorProfile::adobeRGB(), target), wantedSize, 0, 0);
}

namespace {

void putLocal(KsByteStream& stream, const QDateTime& time)
{
    stream.putDateTime(time.isValid() ? time.toLocalTime() : time);
}

} // namespace

void KsCachedPreview::write(KsByteStream& stream) const
{
    stream.putUInt32(d->version);
    stream.putUInt32(d->flags);
    stream.putUInt32(d->width);
    stream.putUInt32(d->height);
    stream.putUInt32(d->sizeClass);
    putLocal(stream, d->time);
    stream.putByteArray(d->fingerprint);
    stream.putByteArray(d->encoded);
}

void KsCachedPreview::read(KsByteStream& stream)
{
    QSharedDataPointer<Data> r(new Data);
    r->version = stream.getUInt32();
    // A zero version is what a file of zeros left by a power loss holds.
    if (r->version == 0)
        throw KsEx("Damaged browser cache record");
    r->flags = stream.getUInt32();
    r->width = stream.getUInt32();
    r->height = stream.getUInt32();
    r->sizeClass = stream.getUInt32();
    // Stored as local time, held in UTC.
    const QDate date = stream.getDate();
    const QTime time = stream.getTime();
    r->time = ksLocalToUtc(date, time);
    stream.getByteArray(r->fingerprint);
    stream.getByteArray(r->encoded);
    if (!r->encoded.isEmpty()
        && (r->encoded.size() < 2 || uint8_t(r->encoded[0]) != 0xFF || uint8_t(r->encoded[1]) != 0xD8))
        throw KsEx("Damaged browser cache record");
    r->path = d->path;
    d = r;
}

void KsCachedPreview::registerMetaType()
{
    qRegisterMetaType<KsCachedPreview>("KsCachedPreview");
}
