#include "bridge/jobs/KsPSFilterJob.h"

#include "bridge/jobs/KsPSSessionEnd.h"
#include "bridge/jobs/KsRunBeside.h"
#include "bridge/protocol/KsbByteBlock.h"
#include "bridge/protocol/KsbPixmap.h"
#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "bridge/protocol/TD_qstringlist.h"
#include "bridge/server/PhotoshopFilterServer.h"
#include "core/KsBandTask.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsParallelBands.h"
#include "core/KsProcessorInfo.h"
#include "core/KsReadLocker.h"
#include "core/KsSharedReadHold.h"
#include "core/KsStatus.h"
#include "core/KsWriteLocker.h"
#include "image/document/KsImage.h"
#include "numerics/KsRect.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "pixel/KsChunkyData.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsLayer.h"
#include "raster/KsRectContents.h"
#include "widgets/KsStatusDlg.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr KsPixel kMidGrey{128.0f, 128.0f, 128.0f, 256.0f};
constexpr KsPixel kBlack{0.0f, 0.0f, 0.0f, 256.0f};
constexpr int kBlock = 256;

int depthIndex(int bits)
{
    return bits == 8 ? 0 : bits == 16 ? 1 : bits == 32 ? 2 : -1;
}

int bytesPerSample(int bits)
{
    return bits / 8;
}

// A buffer aligned for the vector code, freed with the object.
struct AlignedBuffer
{
    explicit AlignedBuffer(size_t bytes)
    {
        size_t size = 16;
        while (size < bytes)
            size *= 2;
        data = static_cast<uint8_t*>(std::aligned_alloc(32, size));
        if (!data)
            throw KsEx("Out of memory for a Photoshop pixel row");
    }
    ~AlignedBuffer() { std::free(data); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    uint8_t* data;
};

// Halves the source into the destination by averaging 2 x 2 pixels; a
// pixel without a full neighbourhood averages what it has.
void halveInto(const KsRefPtr<KsChunkyData>& source, const KsRefPtr<KsChunkyData>& destination)
{
    for (int32_t y = 0; y < destination->height; ++y) {
        KsPixel* out = destination->pixelAt(y, 0);
        for (int32_t x = 0; x < destination->width; ++x) {
            KsPixel sum{0.0f, 0.0f, 0.0f, 0.0f};
            int n = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const int32_t sy = 2 * y + dy;
                    const int32_t sx = 2 * x + dx;
                    if (sy >= source->height || sx >= source->width)
                        continue;
                    const KsPixel& p = *source->pixelAt(sy, sx);
                    sum.r += p.r;
                    sum.g += p.g;
                    sum.b += p.b;
                    sum.a += p.a;
                    ++n;
                }
            }
            const float scale = n > 0 ? 1.0f / float(n) : 0.0f;
            out[x] = KsPixel{sum.r * scale, sum.g * scale, sum.b * scale, n > 0 ? sum.a * scale : 256.0f};
        }
    }
}

// The answer holds the block that was asked for: its rectangle, channel,
// depth and enough bytes for it.
bool answerFits(const ksb::Pixmap& pixmap, int channel, int bits, const KsRect& rect)
{
    return !pixmap.isNull() && pixmap.buffer() && pixmap.channelType() == channel
           && pixmap.bitsPerChannel() == bits && pixmap.left() == rect.left && pixmap.top() == rect.top
           && pixmap.width() == uint32_t(rect.width()) && pixmap.height() == uint32_t(rect.height())
           && uint64_t(pixmap.bufSize()) >= ksb::Pixmap::bytesFor(uint32_t(bits), pixmap.width(), pixmap.height());
}

// Photoshop's samples to the input transform's: 8-bit as they are,
// 16-bit topped at 32767 and doubled (Photoshop's 16-bit range is 0 to
// 32768), float from 0 to 1 onto 0 to 256.
inline uint8_t toInternal(uint8_t v) { return v; }
inline uint16_t toInternal(uint16_t v) { return uint16_t(std::min<uint16_t>(v, 32767) * 2); }
inline float toInternal(float v) { return v * 256.0f; }

// And back: 16-bit halved, float divided by 256.
inline uint8_t toPhotoshop(uint8_t v) { return v; }
inline uint16_t toPhotoshop(uint16_t v) { return uint16_t(v >> 1); }
inline float toPhotoshop(float v) { return v / 256.0f; }

// The three planes' samples of a row, interleaved as R, G, B.
template <class T>
void interleaveSamples(const ksb::Pixmap* planes, int width, int row, uint8_t* out)
{
    T* samples = reinterpret_cast<T*>(out);
    for (int c = 0; c < 3; ++c) {
        const uint8_t* plane = planes[c].buffer() + size_t(row) * size_t(width) * sizeof(T);
        for (int x = 0; x < width; ++x) {
            T v;
            std::memcpy(&v, plane + sizeof(T) * size_t(x), sizeof(T));
            samples[3 * x + c] = toInternal(v);
        }
    }
}

void interleaveRow(const ksb::Pixmap* planes, int bits, int width, int row, uint8_t* out)
{
    if (bits == 8)
        interleaveSamples<uint8_t>(planes, width, row, out);
    else if (bits == 16)
        interleaveSamples<uint16_t>(planes, width, row, out);
    else
        interleaveSamples<float>(planes, width, row, out);
}

// One row of interleaved samples into the three planes at the block's
// width, on Photoshop's scale.
template <class T>
void splitSamples(const uint8_t* in, int width, int row, ksb::Pixmap* planes)
{
    const T* samples = reinterpret_cast<const T*>(in);
    T* out[3];
    for (int c = 0; c < 3; ++c)
        out[c] = reinterpret_cast<T*>(planes[c].buffer() + size_t(row) * size_t(width) * sizeof(T));
    for (int x = 0; x < width; ++x) {
        out[0][x] = toPhotoshop(samples[3 * x]);
        out[1][x] = toPhotoshop(samples[3 * x + 1]);
        out[2][x] = toPhotoshop(samples[3 * x + 2]);
    }
}

// The 16-bit form four pixels at a time: three words of four samples
// each give a word of four samples of each plane, all halved at once.
void splitSamples16(const uint8_t* in, int width, int row, ksb::Pixmap* planes)
{
    uint8_t* out[3];
    for (int c = 0; c < 3; ++c)
        out[c] = planes[c].buffer() + size_t(row) * size_t(width) * 2;
    int x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr uint64_t m = 0xffff;
    constexpr uint64_t halves = 0x7fff7fff7fff7fffULL;
    for (; x + 4 <= width; x += 4) {
        uint64_t q[3];
        std::memcpy(q, in + 6 * size_t(x), sizeof q);
        const uint64_t r = (q[0] & m) | (q[0] >> 48 << 16) | ((q[1] >> 32 & m) << 32) | ((q[2] >> 16 & m) << 48);
        const uint64_t g = (q[0] >> 16 & m) | ((q[1] & m) << 16) | (q[1] >> 48 << 32) | ((q[2] >> 32 & m) << 48);
        const uint64_t b = (q[0] >> 32 & m) | ((q[1] >> 16 & m) << 16) | ((q[2] & m) << 32) | (q[2] >> 48 << 48);
        const uint64_t split[3] = {r >> 1 & halves, g >> 1 & halves, b >> 1 & halves};
        for (int c = 0; c < 3; ++c)
            std::memcpy(out[c] + 2 * size_t(x), &split[c], 8);
    }
#endif
    for (; x < width; ++x) {
        for (int c = 0; c < 3; ++c) {
            uint16_t v;
            std::memcpy(&v, in + 6 * size_t(x) + 2 * size_t(c), 2);
            v = toPhotoshop(v);
            std::memcpy(out[c] + 2 * size_t(x), &v, 2);
        }
    }
}

void splitRow(const uint8_t* samples, int bits, int width, int row, ksb::Pixmap* planes)
{
    if (bits == 8)
        splitSamples<uint8_t>(samples, width, row, planes);
    else if (bits == 16)
        splitSamples16(samples, width, row, planes);
    else
        splitSamples<float>(samples, width, row, planes);
}

} // namespace

KsPSFilterJob::KsPSFilterJob(PhotoshopFilterServer* server) : m_server(server)
{
    ksPhotoshopSilent = false;
}

KsPSFilterJob::~KsPSFilterJob()
{
    ksPhotoshopSilent = false;
    // A fetch that began before this mark is waited for below; one that
    // begins after it gives up at once. A plug-in that does not answer the
    // fetch under way must not hold the close up to the answer limit: the
    // connection ends first, as at shutdown, which makes the fetch fail.
    m_closing = true;
    if (m_fetching.load() > 0 && m_server) {
        KsMessageLog::warning(QStringLiteral("Photoshop filter session at port %1 closed while a request was "
                                             "outstanding: the connection ends without its answer")
                                  .arg(m_server->peerPort()));
        m_server->abandonRequests();
    }
    std::unique_lock<std::shared_mutex> locker(m_lock);
    ksEndPSSession(m_server, m_done);
    m_server = nullptr;
}

bool KsPSFilterJob::connectedLocked() const
{
    return m_server && m_server->isConnected();
}

bool KsPSFilterJob::isConnected()
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    return connectedLocked();
}

ksb::PsImageInfo KsPSFilterJob::imageInfo()
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    return infoLocked();
}

ksb::PsImageInfo KsPSFilterJob::infoLocked()
{
    std::lock_guard<std::mutex> guard(m_infoMutex);
    if (connectedLocked() && !m_infoFetched) {
        ksb::PsImageInfo info;
        if (m_server->psImageInfo(info) != 0)
            throw KsEx("Unable to get image info from Photoshop plug-in");
        m_info = info;
        fetchIccProfileLocked();
        m_infoFetched = true;
    }
    return m_info;
}

QString KsPSFilterJob::imagePathname()
{
    return imageInfo().imagePathname();
}

unsigned KsPSFilterJob::width()
{
    const ksb::PsImageInfo info = imageInfo();
    if (info.levelCount() < 1 || info.allocatedLevels() < 1)
        return 0;
    const ksb::PsImageInfo::Rect bounds = info.levelBounds(0);
    return bounds.right > bounds.left ? unsigned(bounds.right - bounds.left) : 0;
}

unsigned KsPSFilterJob::height()
{
    const ksb::PsImageInfo info = imageInfo();
    if (info.levelCount() < 1 || info.allocatedLevels() < 1)
        return 0;
    const ksb::PsImageInfo::Rect bounds = info.levelBounds(0);
    return bounds.bottom > bounds.top ? unsigned(bounds.bottom - bounds.top) : 0;
}

bool KsPSFilterJob::inAction()
{
    return imageInfo().inAction();
}

bool KsPSFilterJob::hasImage()
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    return connectedLocked() && infoLocked().levelCount() > 0;
}

void KsPSFilterJob::cancel()
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    m_done = true;
    if (m_server)
        m_server->cancelImage(false);
}

void KsPSFilterJob::fetchIccProfile()
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    fetchIccProfileLocked();
}

void KsPSFilterJob::fetchIccProfileLocked()
{
    if (!connectedLocked())
        return;
    try {
        // Asked for as the session began, on the connection's thread.
        ksb::SvICCprofile bytes;
        (void)m_server->startingIccProfile(bytes);
        if (bytes.byteCount() > 0) {
            KsColorProfileRef profile(new KsColorProfile);
            try {
                profile->loadFromMemory(bytes.data(), unsigned(bytes.byteCount()));
            } catch (...) {
                profile = KsColorProfileRef(new KsColorProfile);
            }
            setProfile(profile);
        }
    } catch (const KsEx& error) {
        KsMessageLog::warning(QStringLiteral("Ignored error sending ICC profile to Photoshop: %1").arg(error.message()));
    } catch (...) {
        KsMessageLog::warning(QStringLiteral("Error sending ICC profile to Photoshop.  Ignored."));
    }
}

void KsPSFilterJob::setProfile(const KsColorProfileRef& profile)
{
    KsCriticalSectionLocker locker(&m_transformLock);
    m_profile = profile;
    for (KsColorTransform& transform : m_inputTransforms)
        transform = KsColorTransform();
}

KsColorProfileRef KsPSFilterJob::profile()
{
    KsCriticalSectionLocker locker(&m_transformLock);
    return m_profile;
}

KsColorTransform KsPSFilterJob::inputTransform(int index)
{
    KsCriticalSectionLocker locker(&m_transformLock);
    KsColorTransform& transform = m_inputTransforms[index];
    if (!transform.isValid()) {
        try {
            KsColorTransform made;
            made.setPixelFormat(1);
            made.setHasAlpha(false);
            made.setDataType(index);
            made.setLinear(index == 2);
            made.setIntent(0);
            const bool own = m_profile && m_profile->isValid();
            made.setProfile(own ? m_profile
                                : index == 2 ? KsColorProfile::proPhotoLinearRGB() : KsColorProfile::adobeRGB());
            made.initToInternal();
            transform = made;
        } catch (...) {
            // Left unbuilt: converting through it raises its own error.
        }
    }
    return transform;
}

KsColorTransform KsPSFilterJob::inputTransform8()
{
    return inputTransform(0);
}

KsColorTransform KsPSFilterJob::inputTransform16()
{
    return inputTransform(1);
}

KsColorTransform KsPSFilterJob::inputTransform32()
{
    return inputTransform(2);
}

bool KsPSFilterJob::fetchPixels(int level, const KsRect& rect, const KsRefPtr<KsChunkyData>& destination)
{
    ++m_fetching;
    if (m_closing) {
        --m_fetching;
        destination->fill(kMidGrey);
        return false;
    }
    // The count goes down under the lock: once the destructor has the
    // lock, no fetch touches the job again.
    std::shared_lock<std::shared_mutex> locker(m_lock);
    bool fetched;
    try {
        fetched = fetchLocked(level, rect, destination);
    } catch (...) {
        --m_fetching;
        throw;
    }
    --m_fetching;
    return fetched;
}

bool KsPSFilterJob::fetchLocked(int level, const KsRect& rect, const KsRefPtr<KsChunkyData>& destination)
{
    if (!connectedLocked()) {
        destination->fill(kMidGrey);
        return false;
    }
    const ksb::PsImageInfo info = infoLocked();
    if (level >= info.levelCount() && level > 0) {
        // A level the plug-in lacks is made from the next finer one; a
        // failure there is the failure of this block.
        KsRefPtr<KsChunkyData> finer = KsChunkyData::create(2 * destination->width, 2 * destination->height);
        const bool fetched = fetchLocked(level - 1, rect * 2, finer);
        halveInto(finer, destination);
        return fetched;
    }
    return fetchLevel(info, level, rect, destination);
}

bool KsPSFilterJob::fetchLevel(const ksb::PsImageInfo& info, int level, const KsRect& rect,
                               const KsRefPtr<KsChunkyData>& destination)
{
    if (level < 0 || level >= info.allocatedLevels()) {
        destination->fill(kBlack);
        return false;
    }
    const ksb::PsImageInfo::Rect b = info.levelBounds(level);
    const KsRect bounds(b.left, b.top, b.right, b.bottom);
    const KsRect wanted(rect.left + b.left, rect.top + b.top, rect.right + b.left, rect.bottom + b.top);
    const KsRect fetched = KsRect::intersected(wanted, bounds);
    if (!bounds.contains(wanted) || fetched.isEmpty())
        destination->fill(kMidGrey);
    if (fetched.isEmpty())
        return true;
    const int offsetX = fetched.left - wanted.left;
    const int offsetY = fetched.top - wanted.top;
    const int bits = info.pixelDepth(level);
    const int index = depthIndex(bits);
    if (index < 0) {
        destination->fill(kMidGrey);
        return true;
    }
    ksb::Pixmap planes[3];
    bool ok = true;
    for (int c = 0; c < 3; ++c) {
        planes[c] = ksb::Pixmap(uint8_t(level), c + 1, uint8_t(bits), uint32_t(fetched.width()),
                                uint32_t(fetched.height()), 0, 0);
        int32_t result = 1;
        try {
            result = m_server->getImagePixels(c + 1, level, fetched.left, fetched.top, fetched.right, fetched.bottom,
                                              planes[c]);
        } catch (...) {
        }
        ok = ok && result == 0 && answerFits(planes[c], c + 1, bits, fetched);
    }
    if (!ok) {
        destination->fill(kBlack);
        return false;
    }
    const KsColorTransform transform = inputTransform(index);
    const int width = fetched.width();
    AlignedBuffer row(size_t(width) * 3 * size_t(bytesPerSample(bits)));
    for (int y = 0; y < fetched.height(); ++y) {
        interleaveRow(planes, bits, width, y, row.data);
        transform.transform(row.data, destination->pixelAt(offsetY + y, offsetX), width);
    }
    return true;
}

bool KsPSFilterJob::loadActionParameters()
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    if (!connectedLocked())
        return false;
    const ksb::PsImageInfo info = infoLocked();
    ksPhotoshopSilent = !info.showGui();
    ksb::SvControlSettings settings;
    if (m_server->startingControlSettings(settings) != 0) {
        KsMessageLog::error(QStringLiteral("Unable to retrieve Photoshop action parameters"));
        return false;
    }
    if (settings.byteCount() <= 0)
        return false;
    KsXMP packet;
    try {
        packet.parse(QByteArray(reinterpret_cast<const char*>(settings.data()), settings.byteCount()));
    } catch (const KsEx& error) {
        KsMessageLog::error(QStringLiteral("Couldn't parse Photoshop action parameters: %1").arg(error.message()));
        return false;
    } catch (const std::exception& error) {
        KsMessageLog::error(QStringLiteral("Couldn't parse Photoshop action parameters: %1").arg(error.what()));
        return false;
    } catch (...) {
        KsMessageLog::error(QStringLiteral("Couldn't parse Photoshop action parameters: %1").arg("unknown error"));
        return false;
    }
    if (!packet.hasNamespace(kXmpNsSv)) {
        KsMessageLog::warning(QStringLiteral("No Sorvane settings found in Photoshop action params"));
        return false;
    }
    if (!m_image)
        return false;
    try {
        KsWriteLocker imageLock(m_image->lock());
        m_image->loadSettings(kXmpNsSv, packet, imageLock);
    } catch (const KsEx& error) {
        KsMessageLog::error(QStringLiteral("Unable to apply Photoshop action parameters: %1").arg(error.message()));
        return false;
    } catch (...) {
        KsMessageLog::error(QStringLiteral("Unable to apply Photoshop action parameters: %1").arg("unknown error"));
        return false;
    }
    return true;
}

void KsPSFilterJob::saveActionParameters()
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    saveActionParametersLocked();
}

void KsPSFilterJob::saveActionParametersLocked()
{
    if (!connectedLocked() || !m_image)
        return;
    KsXMP packet;
    {
        KsReadLocker imageLock(m_image->lock());
        m_image->writeSettings(kXmpNsSv, packet, KsSettingsGroups::all(), imageLock);
    }
    const QByteArray bytes = packet.serialize(false);
    const ksb::SvControlSettings settings(int32_t(bytes.size()), bytes.constData());
    if (m_server->putControlSettings(settings) != 0)
        KsMessageLog::warning(QStringLiteral("Unable to save Photoshop action params"));
}

void KsPSFilterJob::sendToPhotoshopFilter(KsStatus* status)
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    if (!connectedLocked()) {
        // The developed result cannot be delivered: the caller must not
        // treat the image as sent.
        KsMessageLog::warning(QStringLiteral("Cannot save to Photoshop: No longer connected"));
        throw KsEx("Cannot save to Photoshop: No longer connected");
    }
    if (!m_image)
        throw KsEx("Cannot save to Photoshop: no image");
    const ksb::PsImageInfo info = infoLocked();
    const int bits = info.bitsPerChannel();
    if (depthIndex(bits) < 0) {
        KsMessageLog::error(QStringLiteral("Cannot save to Photoshop: Unsupported bit depth of %1").arg(bits));
        return;
    }
    if (m_sending.exchange(true))
        throw KsEx("Cannot save to Photoshop: the image is being sent already");
    if (status) {
        status->begin(0, int(height()), false);
        status->showMessage(QStringLiteral("Sending to Photoshop..."));
    }
    try {
        ksRunBeside(
            [this, &info](std::atomic<int>& progress) {
                sendBlocks(info, progress);
                if (info.showGui())
                    saveActionParametersLocked();
            },
            status);
    } catch (...) {
        m_sending = false;
        if (status)
            status->end();
        throw;
    }
    m_sending = false;
    m_done = true;
    if (status)
        status->end();
}

// The image goes back in strips of one block's height. The blocks of a
// strip are made in parallel on the band helpers and the calling thread:
// each takes the next block of the strip, renders it from the layer and
// at once converts it to Photoshop's planes, while its pixels are still
// in the cache. The connection's thread meanwhile writes the strip made
// before, which a band helper queues; the socket is thus not idle while
// the next pixels are being made. The bands render under the calling
// thread's read hold on the image, which it keeps until every band has
// ended (KsSharedReadHold). Three sets of planes take turns;
// each band has one render buffer and one row buffer, and nothing is
// allocated per block.
void KsPSFilterJob::sendBlocks(const ksb::PsImageInfo& info, std::atomic<int>& progress)
{
    const int bits = info.bitsPerChannel();
    const ksb::PsImageInfo::Rect area = info.levelBounds(0);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    KsColorTransform transform;
    transform.setPixelFormat(1);
    transform.setHasAlpha(false);
    transform.setIntent(0);
    transform.setDataType(depthIndex(bits));
    transform.setLinear(bits == 32);
    const KsColorProfileRef own = profile();
    transform.setProfile(own && own->isValid() ? own : KsColorProfile::adobeRGB());
    transform.initFromInternal();

    const int columns = std::max((width + kBlock - 1) / kBlock, 0);
    std::vector<ksb::Pixmap> planes[3];
    for (std::vector<ksb::Pixmap>& set : planes) {
        set.resize(size_t(columns) * 3);
        for (size_t i = 0; i < set.size(); ++i)
            set[i] = ksb::Pixmap(0, int32_t(i % 3) + 1, uint8_t(bits), kBlock, kBlock, 0, 0);
    }
    // One band per block of a strip at most, and two processors left for
    // the connection's thread and the plug-in, which read what the bands
    // make. Each band takes the strip's blocks one by one, so that a band
    // that is late to start, or slow, holds up nothing.
    const int processors = int(ksProcessorInfo().logicalProcessors);
    const std::vector<int> bands = ksBandLimits(std::min(columns, std::max(processors - 2, 1)), 1);
    const size_t bandCount = std::max<size_t>(bands.size() - 1, 1);
    std::vector<KsRefPtr<KsChunkyData>> rendered(bandCount);
    for (KsRefPtr<KsChunkyData>& buffer : rendered)
        buffer = KsChunkyData::create(kBlock, kBlock);
    // A row buffer for each band, with room for the transform's vector
    // stores and aligned for them.
    const size_t rowBytes = (size_t(bits) * 816 / 8 + 31) & ~size_t(31);
    AlignedBuffer rows(rowBytes * bandCount);

    // The block of the strip at the top in a column.
    auto blockAt = [&](int top, int column) {
        const int left = column * kBlock;
        return KsRect(left, top, std::min(left + kBlock, width), std::min(top + kBlock, height));
    };
    KsReadLocker imageLock(m_image->lock());
    KsLayer* layer = m_image->baseLayer();
    if (!layer)
        throw KsEx("Cannot save to Photoshop: the image has no layer");
    // The first strip is queued block by block as its blocks are made, so
    // that the connection does not wait for the whole strip; the strips
    // after it are made while those before are written.
    std::mutex madeMutex;
    std::condition_variable madeChanged;
    std::vector<char> made(size_t(columns), 0);
    bool abandoned = false;
    auto markMade = [&](int column) {
        {
            std::lock_guard<std::mutex> guard(madeMutex);
            made[size_t(column)] = 1;
        }
        madeChanged.notify_all();
    };
    auto abandon = [&] {
        {
            std::lock_guard<std::mutex> guard(madeMutex);
            abandoned = true;
        }
        madeChanged.notify_all();
    };
    // False when the making failed.
    auto waitUntilMade = [&](int column) {
        std::unique_lock<std::mutex> guard(madeMutex);
        madeChanged.wait(guard, [&] { return made[size_t(column)] || abandoned; });
        return !abandoned;
    };

    auto makeStrip = [&](int top, int turn) {
        std::atomic<int> next{0};
        ksParallelBands(bands, [&](int band, int, int) {
            KsSharedReadHold hold(imageLock);
            const KsRefPtr<KsChunkyData>& chunky = rendered[size_t(band)];
            uint8_t* row = rows.data + rowBytes * size_t(band);
            for (int column = next++; column < columns; column = next++) {
                const KsRect block = blockAt(top, column);
                chunky->setDimensions(block.width(), block.height());
                KsRectContents contents;
                contents.level = 0;
                contents.rect = block;
                contents.edgeMode = 0;
                contents.fill = kMidGrey;
                KsCalcStatus calc;
                layer->calcChunkyInto(contents, chunky, calc, hold);
                ksb::Pixmap* blockPlanes = &planes[turn][size_t(column) * 3];
                for (int y = 0; y < block.height(); ++y) {
                    transform.transform(chunky->pixelAt(y, 0), row, block.width());
                    splitRow(row, bits, block.width(), y, blockPlanes);
                }
                if (top == 0)
                    markMade(column);
            }
        });
    };
    // The blocks of a strip are queued on the connection, whose thread
    // writes them back to back while the next strips are being made; they
    // share the planes, which therefore stay unchanged until the queue is
    // written. A strip is queued once the one before it is written, on a
    // band helper beside the making.
    auto waitForStrips = [&] {
        if (m_server->waitForQueuedRequests() != 0)
            throw KsEx("Error while sending pixel data to Photoshop");
    };
    auto queueStrip = [&](int top, int turn) {
        waitForStrips();
        for (int column = 0; column < columns; ++column) {
            if (top == 0 && !waitUntilMade(column))
                return;
            const KsRect block = blockAt(top, column);
            for (int c = 0; c < 3; ++c) {
                if (m_server->queueImagePixels(c + 1, 0, block.left + area.left, block.top + area.top,
                                               block.right + area.left, block.bottom + area.top,
                                               planes[turn][size_t(column) * 3 + size_t(c)])
                    != 0) {
                    // What went into the queue is written or dropped
                    // before the failure is reported.
                    (void)m_server->waitForQueuedRequests();
                    throw KsEx("Error while sending pixel data to Photoshop");
                }
            }
        }
    };

    // Declared after everything it uses, so that a failure waits for it
    // before those go.
    std::unique_ptr<KsBandTask> queueing;
    int turn = 0;
    for (int top = 0; top < height; top += kBlock, turn = (turn + 1) % 3) {
        progress = top;
        if (top == 0)
            queueing = std::make_unique<KsBandTask>([&queueStrip] { queueStrip(0, 0); });
        // This strip goes into the planes of the third strip before it,
        // which has been written; the two strips since may still be in the
        // queue.
        try {
            makeStrip(top, turn);
        } catch (...) {
            abandon();
            throw;
        }
        if (top > 0) {
            // Once the strip before is queued, the one before it has been
            // written: its planes are free for the strip after this one.
            queueing->wait();
            queueing = std::make_unique<KsBandTask>([&queueStrip, top, turn] { queueStrip(top, turn); });
        }
    }
    if (queueing)
        queueing->wait();
    waitForStrips();
}

// --- The session -------------------------------------------------------

void KsPSFilterJob::send(KsStatus* status)
{
    sendToPhotoshopFilter(status);
}

QString KsPSFilterJob::imagePath() const
{
    return const_cast<KsPSFilterJob*>(this)->imagePathname();
}

bool KsPSFilterJob::hasImageInfo() const
{
    auto* self = const_cast<KsPSFilterJob*>(this);
    try {
        (void)self->imageInfo();
    } catch (...) {
        return false;
    }
    return m_infoFetched;
}

bool KsPSFilterJob::showGui() const
{
    auto* self = const_cast<KsPSFilterJob*>(this);
    try {
        return self->imageInfo().showGui();
    } catch (...) {
        return true;
    }
}

bool KsPSFilterJob::isValid() const
{
    return const_cast<KsPSFilterJob*>(this)->hasImage();
}

int KsPSFilterJob::imageWidth() const
{
    return int(const_cast<KsPSFilterJob*>(this)->width());
}

int KsPSFilterJob::imageHeight() const
{
    return int(const_cast<KsPSFilterJob*>(this)->height());
}

void KsPSFilterJob::cancelImage()
{
    cancel();
}

bool KsPSFilterJob::readActionSettings()
{
    return loadActionParameters();
}

int KsPSFilterJob::peerPort() const
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    return m_server ? int(m_server->peerPort()) : 0;
}

void KsPSFilterJob::setImage(KsImage* image)
{
    m_image = image;
}

void KsPSFilterJob::cancelAndClose(bool lower)
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    m_done = true;
    if (m_server)
        m_server->cancelImage(lower);
}

void KsPSFilterJob::runCommand(const QStringList& strings)
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    const TD_qstringlist payload(strings);
    if (!m_server || !m_server->sendOnConnection(ksbCreateTransaction(KsbTID_RunCommand, nullptr, &payload)))
        throw KsEx("RunCommand: not connected to the Photoshop plug-in");
}
