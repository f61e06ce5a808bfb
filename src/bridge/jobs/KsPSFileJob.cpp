/*
 * Sends a developed image back to Photoshop over the session server. A send checks the connection,
 * picks a size level, queues the changed description, and then renders and writes blocks of 256
 * pixels on a second thread while the calling thread waits in ksRunBeside. The profile and the
 * metadata follow the last block, and only then is m_done set, which the destructor passes on when
 * it ends the session. Methods that use the server hold m_lock shared; the destructor takes it
 * exclusively. Methods ending in Locked expect their caller to hold it.
 */
#include "bridge/jobs/KsPSFileJob.h"

#include "bridge/jobs/KsPSSessionEnd.h"
#include "bridge/jobs/KsRunBeside.h"
#include "app/KsApplication.h"
#include "app/KsPsPluginSettings.h"
#include "bridge/protocol/KsbByteBlock.h"
#include "bridge/protocol/KsbPixmap.h"
#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "bridge/protocol/TD_byteblock.h"
#include "bridge/protocol/TD_qstringlist.h"
#include "bridge/server/PhotoshopFileServer.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsReadLocker.h"
#include "core/KsStatus.h"
#include "formats/metadata/KsMetadata.h"
#include "image/document/KsImage.h"
#include "io/KsMemoryStream.h"
#include "numerics/KsRect.h"
#include "numerics/KsXMP.h"
#include "pixel/KsChunkyData.h"
#include "color/KsColorTransform.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsLayer.h"
#include "raster/KsRectContents.h"
#include "widgets/KsStatusDlg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr KsPixel kMidGrey{128.0f, 128.0f, 128.0f, 256.0f};
constexpr int kBlock = 256;

// The stored depth as sent: 8 stays 8, anything else goes out at 16.
int outputBits()
{
    return psFilePluginBitDepth() == 8 ? 8 : 16;
}

// The description's resolution in pixels per inch; a setting in pixels
// per centimetre is converted, the metadata keeps it with its unit.
uint32_t resolutionPerInch()
{
    // A setting of zero or less counts as 1, so the description never carries a resolution of 0.
    // With unit 3, a setting of 100 gives 254.
    const int resolution = std::max(psFilePluginResolution(), 1);
    if (psFilePluginResolutionUnit() == 3)
        return uint32_t(std::lround(resolution * 2.54));
    return uint32_t(resolution);
}

// One row of interleaved R, G, B samples into the three planes, packed at
// the block's width.
template <class T>
void splitSamples(const uint8_t* row, int width, int y, ksb::Pixmap* planes)
{
    const T* samples = reinterpret_cast<const T*>(row);
    for (int c = 0; c < 3; ++c) {
        // Rows follow each other at the block's own width, not at kBlock: in an edge block 88
        // pixels wide, row 2 starts at sample 176. The receiver gets the same width from the
        // rectangle sent with the plane.
        T* out = reinterpret_cast<T*>(planes[c].buffer()) + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            out[x] = samples[3 * x + c];
    }
}

} // namespace

KsPSFileJob::KsPSFileJob(PhotoshopFileServer* server)
    : m_server(server)
{
    // This flag is global and outlives the job. It is cleared here and again in the destructor, so
    // that a value left by another session does not carry over.
    ksPhotoshopSilent = false;
}

KsPSFileJob::~KsPSFileJob()
{
    ksPhotoshopSilent = false;
    // Waits until each method holding the lock shared, a running send included, has let go. Only
    // then may the server be ended and the pointer cleared.
    std::unique_lock<std::shared_mutex> locker(m_lock);
    ksEndPSSession(m_server, m_done);
    m_server = nullptr;
}

bool KsPSFileJob::connectedLocked() const
{
    return m_server && m_server->isConnected();
}

ksb::PsImageInfo KsPSFileJob::imageInfo()
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    return infoLocked();
}

ksb::PsImageInfo KsPSFileJob::infoLocked()
{
    // The server is asked until it has answered once. A failure leaves the flag unset, so the next
    // call asks again; without a connection the stored description is returned as it is, even if
    // it was never filled.
    if (connectedLocked() && !m_infoFetched) {
        if (m_server->psImageInfo(m_info) != 0)
            throw KsEx("Unable to get image info from Photoshop plug-in");
        m_infoFetched = true;
    }
    return m_info;
}

bool KsPSFileJob::actionSettings(KsXMP&)
{
    return false;
}

void KsPSFileJob::send(KsStatus* status)
{
    sendToPhotoshopFile(status);
}

QString KsPSFileJob::imagePath() const
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    QString path;
    // An empty path stands for both a missing server and a server that has no name to give.
    if (!m_server || m_server->imagePathname(path) != 0)
        return QString();
    return path;
}

bool KsPSFileJob::hasImageInfo() const
{
    try {
        (void)const_cast<KsPSFileJob*>(this)->imageInfo();
    } catch (...) {
        return false;
    }
    // The absence of an exception is not enough: without a connection imageInfo() returns an
    // unfilled description and does not throw. The flag tells the two apart.
    return m_infoFetched;
}

bool KsPSFileJob::isValid() const
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    return connectedLocked();
}

int KsPSFileJob::imageWidth() const
{
    try {
        // The description holds unsigned 32-bit sizes. The cap keeps a large one from turning
        // negative as an int: 3000000000 gives 2147483647. A failed request gives 0.
        return int(std::min<uint32_t>(const_cast<KsPSFileJob*>(this)->imageInfo().totwidth(), INT32_MAX));
    } catch (...) {
        return 0;
    }
}

int KsPSFileJob::imageHeight() const
{
    try {
        return int(std::min<uint32_t>(const_cast<KsPSFileJob*>(this)->imageInfo().totheight(), INT32_MAX));
    } catch (...) {
        return 0;
    }
}

bool KsPSFileJob::readActionSettings()
{
    KsXMP unused;
    return actionSettings(unused);
}

int KsPSFileJob::peerPort() const
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    return m_server ? int(m_server->peerPort()) : 0;
}

void KsPSFileJob::setImage(KsImage* image)
{
    m_image = image;
}

void KsPSFileJob::cancelAndClose(bool lower)
{
    // Shared is enough, as the server pointer is only read here; the destructor alone changes it.
    std::shared_lock<std::shared_mutex> locker(m_lock);
    if (m_server)
        m_server->cancelImage(lower);
}

void KsPSFileJob::runCommand(const QStringList& strings)
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    const TD_qstringlist payload(strings);
    if (!m_server || !m_server->sendOnConnection(ksbCreateTransaction(KsbTID_RunCommand, nullptr, &payload)))
        throw KsEx("RunCommand: not connected to the Photoshop plug-in");
}

void KsPSFileJob::sendToPhotoshopFile(KsStatus* status)
{
    // Checked before the lock, which the thread of a send under way holds
    // already: a second send would put a second description among the
    // first one's blocks.
    if (m_sending.exchange(true))
        throw KsEx("Cannot save to Photoshop: the image is being sent already");
    try {
        std::shared_lock<std::shared_mutex> locker(m_lock);
        sendLocked(status);
    } catch (...) {
        // Cleared on failure as well as on success, otherwise the job would refuse every later
        // send.
        m_sending = false;
        throw;
    }
    m_sending = false;
}

void KsPSFileJob::sendLocked(KsStatus* status)
{
    // Without an image nothing is sent and m_done stays false, yet the caller sees no error.
    if (!m_image)
        return;
    if (!connectedLocked()) {
        // The developed result cannot be delivered: the caller must not
        // close the image as if it had been sent.
        KsMessageLog::warning(QStringLiteral("Cannot save to Photoshop: No longer connected"));
        throw KsEx("Cannot save to Photoshop: No longer connected");
    }
    const int bits = outputBits();
    int level = std::max(psFilePluginSizeFactor(), 0);
    int width = 0;
    int height = 0;
    {
        // Held only while the size is read. The thread that renders the blocks takes its own read
        // lock.
        KsReadLocker imageLock(m_image->lock());
        KsLayer* layer = m_image->baseLayer();
        if (!layer)
            throw KsEx("Cannot save to Photoshop: the image has no layer");
        // A size factor beyond the coarsest level falls back to that level: factor 5 on a layer
        // with 4 levels gives level 3.
        level = std::min(level, layer->levelCount() - 1);
        width = layer->levelWidth(level);
        height = layer->levelHeight(level);
    }
    // Starts from the plug-in's own description, so that fields not set below go back as they
    // came.
    ksb::PsImageInfo info = infoLocked();
    info.setTotwidth(uint32_t(width));
    info.setTotheight(uint32_t(height));
    info.setHRes(resolutionPerInch());
    info.setVRes(resolutionPerInch());
    info.setPlanes(3);
    info.setBitsPerChannel(bits);
    // Queued without waiting for the plug-in, ahead of the blocks.
    if (m_server->putPsImageInfo(info, true) != 0)
        throw KsEx("Unable to send image dimensions to Photoshop");
    // Asked for here: the setting's kept profile belongs to this thread.
    const KsColorProfileRef profile = psFilePluginIccProfile();
    if (status) {
        // The range is in rows of the chosen level, the same unit in which sendBlocks reports its
        // progress.
        status->begin(0, height, false);
        status->showMessage(QStringLiteral("Sending to Photoshop..."));
    }
    try {
        ksRunBeside(
            [&](std::atomic<int>& progress) { sendBlocks(level, width, height, bits, profile, progress); },
            status);
    } catch (...) {
        // The status is closed before the error goes on. m_done is not reached, so the session
        // does not end as a finished one.
        if (status)
            status->end();
        throw;
    }
    // Both steps catch their own errors, so a failure in them cannot undo a picture whose pixels
    // have all been sent.
    sendIccProfile();
    sendMetadata();
    m_done = true;
    if (status)
        status->end();
}

// Each block is written before the next is made: they share the planes.
void KsPSFileJob::sendBlocks(int level, int width, int height, int bits, const KsColorProfileRef& profile,
                             std::atomic<int>& progress)
{
    KsColorTransform transform;
    transform.setPixelFormat(1);
    transform.setHasAlpha(false);
    transform.setIntent(0);
    // The data type must agree with the sample type chosen for splitSamples below: 0 goes with
    // 8-bit samples, 1 with 16-bit ones.
    transform.setDataType(bits == 8 ? 0 : 1);
    transform.setLinear(false);
    transform.setProfile(profile);
    transform.initFromInternal();

    ksb::Pixmap planes[3];
    // Channels count from 1, so plane c carries channel c + 1. The planes are allocated once at
    // full block size and reused for each block.
    for (int c = 0; c < 3; ++c)
        planes[c] = ksb::Pixmap(0, c + 1, uint8_t(bits), kBlock, kBlock, 0, 0);
    KsRefPtr<KsChunkyData> chunky = KsChunkyData::create(kBlock, kBlock);
    // Room for 272 pixels of three samples.
    std::vector<uint8_t> row(size_t(bits) * 816 / 8);

    // Kept over all blocks, so that no writer can change the image between the first block and the
    // last.
    KsReadLocker imageLock(m_image->lock());
    KsLayer* layer = m_image->baseLayer();
    for (int top = 0; top < height; top += kBlock) {
        progress = top;
        for (int left = 0; left < width; left += kBlock) {
            // Blocks at the right and bottom edges are cut to the picture: a width of 600 gives
            // columns 0 to 256, 256 to 512 and 512 to 600.
            const KsRect block(left, top, std::min(left + kBlock, width), std::min(top + kBlock, height));
            chunky->setDimensions(block.width(), block.height());
            KsRectContents contents;
            // The rectangle counts in pixels of this level, because width and height were read
            // from it.
            contents.level = level;
            contents.rect = block;
            contents.edgeMode = 0;
            contents.fill = kMidGrey;
            KsCalcStatus calc;
            layer->calcChunkyInto(contents, chunky, calc, imageLock);
            for (int y = 0; y < block.height(); ++y) {
                transform.transform(chunky->pixelAt(y, 0), row.data(), block.width());
                if (bits == 8)
                    splitSamples<uint8_t>(row.data(), block.width(), y, planes);
                else
                    splitSamples<uint16_t>(row.data(), block.width(), y, planes);
            }
            // The rectangle places the block in the picture, while the samples start at the
            // beginning of each plane. A failure stops the send at once; blocks already written
            // are not taken back.
            for (int c = 0; c < 3; ++c) {
                if (m_server->putImagePixels(c + 1, 0, block.left, block.top, block.right, block.bottom, planes[c])
                    != 0)
                    throw KsEx("Error while sending pixel data to Photoshop");
            }
        }
    }
}

void KsPSFileJob::sendIccProfile()
{
    try {
        KsMemoryStream stream(1024);
        psFilePluginIccProfile()->saveToMemory(stream);
        // The pointer leads into the stream's memory, so the stream has to live until the profile
        // has been handed to the server.
        const uint8_t* data = stream.data();
        const ksb::SvICCprofile bytes(int32_t(stream.size()), data);
        (void)m_server->putIccProfile(bytes);
    } catch (const KsEx& error) {
        KsMessageLog::warning(QStringLiteral("Ignored error sending ICC profile to Photoshop: %1").arg(error.message()));
    } catch (...) {
        KsMessageLog::warning(QStringLiteral("Error sending ICC profile to Photoshop.  Ignored."));
    }
}

void KsPSFileJob::sendMetadata()
{
    try {
        KsMetadata metadata;
        m_image->prepareOutputMetadata(metadata);
        // The image's own orientation replaces whatever the prepared metadata holds; an image
        // without one is sent as 1.
        const KsItem<KsMeta_tiff::OrientationEnum>& own = m_image->metadataRecord().tiff.Orientation;
        metadata.tiff.Orientation.set(own.isSet() ? own.value : KsMeta_tiff::OrientationEnum(1), 1);
        // Kept in the setting's unit, unlike the description: 100 per centimetre stays 100 with
        // unit 3 here, where the description says 254.
        const float resolution = float(psFilePluginResolution());
        metadata.tiff.XResolution.set(resolution, 1);
        metadata.tiff.YResolution.set(resolution, 1);
        metadata.tiff.ResolutionUnit.set(KsMeta_tiff::ResolutionEnum(psFilePluginResolutionUnit()), 1);
        metadata.xmpBasic.CreatorTool.set(
            KsApplication::applicationName() + QLatin1Char(' ') + KsApplication::applicationVersion(), 1);
        metadata.xmpBasic.ModifyDate.set(currentXmpDateTime(), 1);
        // Carries the fields set above into the packet, so it has to come after them and before
        // the packet is serialized.
        metadata.writeToXmp(metadata.xmp());
        const QByteArray packet = metadata.xmp().serialize(false);
        const ksb::SvXmpData bytes(int32_t(packet.size()), packet.constData());
        const TD_xmp payload(bytes);
        (void)m_server->sendOnConnection(ksbCreateTransaction(KsbTID_PutXmpData, nullptr, &payload));
    } catch (const KsEx& error) {
        KsMessageLog::warning(QStringLiteral("Ignored error sending XMP data to Photoshop: %1").arg(error.message()));
    } catch (...) {
        KsMessageLog::warning(QStringLiteral("Error sending XMP data to Photoshop.  Ignored."));
    }
}
