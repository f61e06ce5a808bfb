#include "browser/KsCachedPreview.h"

#include "core/KsEx.h"
#include "io/KsByteStream.h"
#include "io/KsMemoryStream.h"
#include "pixel/KsJpegCodec.h"
#include "processing/color/KsColorTransform.h"
#include "processing/color/KsGUIDPair.h"
#include "processing/color/KsImageColorUtils.h"

#include <QHash>

#include <lcms2.h>

#include <memory>
#include <mutex>

namespace {

using KsLcmsTransform = std::shared_ptr<void>;

// Little CMS transforms of 32-bit pixels (B, G, R, unused) in place, kept
// by the GUIDs of the two profiles. For two matrix-and-curve profiles, as
// Adobe RGB and most displays are, Little CMS joins the curves and the
// matrix into tables for 8-bit data, several times faster than a sampled
// three-dimensional table. A shared transform is safe to run on many
// threads at once: it is made without the one-pixel cache.
KsLcmsTransform bgra32Transform(const KsColorProfileRef& from, const KsColorProfileRef& to)
{
    static std::mutex mutex;
    static QHash<KsGUIDPair, KsLcmsTransform> transforms;
    const KsGUIDPair key{from->guid(), to->guid()};
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = transforms.constFind(key);
    if (found != transforms.constEnd())
        return found.value();
    // Profiles are renewed only on a change of display or working space:
    // a handful of pairs in a run.
    if (transforms.size() >= 16)
        transforms.clear();
    cmsHTRANSFORM handle = cmsCreateTransform(from->handle(), TYPE_BGRA_8, to->handle(), TYPE_BGRA_8,
                                              ksLcmsIntent(0), ksTransformFlags(true));
    KsLcmsTransform transform = handle ? KsLcmsTransform(handle, [](void* t) { cmsDeleteTransform(t); }) : nullptr;
    transforms.insert(key, transform);
    return transform;
}

bool convertible(const KsColorProfileRef& from, const KsColorProfileRef& to)
{
    return from && to && from->isValid() && to->isValid() && from->guid() != to->guid();
}

// Converts the 32-bit image between the profiles; a pair that Little CMS
// cannot join leaves it as it is.
QImage converted(const QImage& image, const KsColorProfileRef& from, const KsColorProfileRef& to)
{
    if (!convertible(from, to))
        return image;
    const KsLcmsTransform transform = bgra32Transform(from, to);
    if (!transform)
        return image;
    QImage result = image.convertToFormat(QImage::Format_RGB32);
    result.detach();
    for (int y = 0; y < result.height(); ++y) {
        uchar* row = result.scanLine(y);
        cmsDoTransform(transform.get(), row, row, cmsUInt32Number(result.width()));
    }
    return result;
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
void KsCachedPreview::setTime(const QDateTime& time) { d->time = time; }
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
    ksQImageToJpeg(converted(image, profile, KsColorProfile::adobeRGB()), KsRgb24Transform(), stream);
    const uint32_t n = static_cast<uint32_t>(stream.size());
    d->encoded = QByteArray(reinterpret_cast<const char*>(stream.data()), static_cast<int>(n));
    setSize(static_cast<uint32_t>(image.width()), static_cast<uint32_t>(image.height()));
}

QImage KsCachedPreview::image(const KsColorProfileRef& target, int wantedSize) const
{
    if (d->encoded.isEmpty())
        return QImage();
    QByteArray bytes = d->encoded;
    KsMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Decoded straight into the image's rows, then converted once the
    // image has its final size.
    return converted(ksJpegToQImage(stream, KsRgb24Transform(), wantedSize, 0, 0), KsColorProfile::adobeRGB(), target);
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
    r->time = stream.getDateTime();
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
