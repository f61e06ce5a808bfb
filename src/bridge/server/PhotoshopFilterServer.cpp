/*
 * Turns each request of a filter run into one exchange or write on the connection held by
 * AppServerBase. Pixel requests are first checked against the connection state and the stored
 * image description, so a bad rectangle gives -3 without any traffic. Fetches pass an empty or
 * prepared payload as the form of the answer, then copy the result out of the typed answer. The
 * profile and settings fetched in afterDescription are kept in m_starting, which m_startingMutex
 * guards because another thread reads them.
 */
#include "bridge/server/PhotoshopFilterServer.h"

#include "bridge/protocol/KsbPixmap.h"
#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/KsbTran.h"
#include "bridge/protocol/TD_byteblock.h"
#include "bridge/protocol/TD_getimagepixels.h"
#include "bridge/protocol/TD_getmaskpixels.h"
#include "bridge/protocol/TD_imagepixels.h"

#include <mutex>

namespace {

bool imageChannel(int32_t channel)
{
    return channel >= 1 && channel <= 3;
}

// The answer's block payload of the form TID, TD.
template <int TID, class TD>
TD* payloadOf(const KsbTranPtr& answer)
{
    // Both the id and the payload class must match, otherwise the result is null. The pointer
    // belongs to the transaction, so callers copy from it while their answer is alive.
    auto* typed = dynamic_cast<KsbTran<TID, TD>*>(answer.transaction());
    return typed ? typed->payload() : nullptr;
}

} // namespace

PhotoshopFilterServer::PhotoshopFilterServer(HostLinkServer* host, KsBridgeTcpServerThread* connection)
    : AppServerBase(host, connection)
{
}

// The document's profile always, the recorded settings for a document
// that has an image: the job reads both while the image opens, on the GUI
// thread, which must not wait on the plug-in.
void PhotoshopFilterServer::afterDescription()
{
    // Filled in a local first, so that the mutex is not held while the plug-in is being asked and
    // a reader of the starting values never waits for it.
    Starting fetched;
    fetched.profileResult = getIccProfile(fetched.profile);
    // Without a level the request is skipped and settingsResult keeps its initial 1.
    if (storedInfo().levelCount() > 0)
        fetched.settingsResult = getControlSettings(fetched.settings);
    std::lock_guard<std::mutex> guard(m_startingMutex);
    m_starting = fetched;
}

int32_t PhotoshopFilterServer::startingIccProfile(ksb::SvICCprofile& out)
{
    std::lock_guard<std::mutex> guard(m_startingMutex);
    // On any other result out is left as the caller passed it.
    if (m_starting.profileResult == 0)
        out = m_starting.profile;
    return m_starting.profileResult;
}

int32_t PhotoshopFilterServer::startingControlSettings(ksb::SvControlSettings& out)
{
    std::lock_guard<std::mutex> guard(m_startingMutex);
    if (m_starting.settingsResult == 0)
        out = m_starting.settings;
    return m_starting.settingsResult;
}

PhotoshopFilterServer::~PhotoshopFilterServer() = default;

// Inside the bounds of the level in the stored description; a level the
// description does not have has no bounds.
bool PhotoshopFilterServer::withinLevel(int32_t level, int32_t left, int32_t top, int32_t right,
                                        int32_t bottom) const
{
    const ksb::PsImageInfo& info = storedInfo();
    // The level must lie below both counts before its bounds are asked for.
    if (level < 0 || level >= info.levelCount() || level >= info.allocatedLevels())
        return false;
    const ksb::PsImageInfo::Rect bounds = info.levelBounds(level);
    // Touching the edge is allowed since right and bottom are exclusive: with bounds 0 to 100,
    // right 100 passes and 101 does not.
    return left >= bounds.left && top >= bounds.top && right <= bounds.right && bottom <= bounds.bottom;
}

int32_t PhotoshopFilterServer::putImagePixels(int32_t channel, int32_t level, int32_t left, int32_t top,
                                              int32_t right, int32_t bottom, ksb::Pixmap& pixmap)
{
    return writeImagePixels(channel, level, left, top, right, bottom, pixmap, false);
}

int32_t PhotoshopFilterServer::queueImagePixels(int32_t channel, int32_t level, int32_t left, int32_t top,
                                                int32_t right, int32_t bottom, ksb::Pixmap& pixmap)
{
    return writeImagePixels(channel, level, left, top, right, bottom, pixmap, true);
}

// The common path of putImagePixels and queueImagePixels, which differ only in the last step. The
// caller's pixmap is given the rectangle's position and size, but only after the checks have
// passed.
int32_t PhotoshopFilterServer::writeImagePixels(int32_t channel, int32_t level, int32_t left, int32_t top,
                                                int32_t right, int32_t bottom, ksb::Pixmap& pixmap, bool queued)
{
    if (!isConnected())
        return status();
    // Pixels are written back to level 0 only, while getImagePixels reads any level of the
    // description.
    if (level != 0 || !imageChannel(channel) || !withinLevel(0, left, top, right, bottom))
        return -3;
    pixmap.setLeft(left);
    pixmap.setTop(top);
    pixmap.setWidth(uint32_t(right - left));
    pixmap.setHeight(uint32_t(bottom - top));
    const TD_imagepixels payload(pixmap);
    // A queued block is written later from the same pixels, so 0 here does not yet free the caller
    // to change them.
    return queued ? queueRequest(KsbTID_PutImagePixels, &payload) : writeRequest(KsbTID_PutImagePixels, &payload);
}

// Prepares the caller's pixmap as the answer's template, asks, and on the
// expected answer lets the caller's pixmap take the answer's over.
int32_t PhotoshopFilterServer::fetchPixmap(uint32_t tid, const ksb::TransArg& request, uint32_t expected,
                                           ksb::Pixmap& pixmap)
{
    // Carries the position, size and depth the caller has just set by allocate, so the pixmap must
    // be prepared before this call.
    const TD_imagepixels form(pixmap);
    KsbTranPtr answer;
    const int32_t result = exchange(tid, &request, expected, &form, answer);
    if (result != 0)
        return result;
    // The id is a template argument and must be known at compile time, hence a branch for each
    // expected id; one other than KsbTID_ImagePixels is taken as the mask form.
    const TD_imagepixels* payload = expected == KsbTID_ImagePixels
                                        ? payloadOf<KsbTID_ImagePixels, TD_imagepixels>(answer)
                                        : payloadOf<KsbTID_MaskPixels, TD_imagepixels>(answer);
    // An answer came but not in the expected form; the pixmap keeps its prepared state.
    if (!payload)
        return 1;
    pixmap = payload->pixmap();
    return 0;
}

int32_t PhotoshopFilterServer::getImagePixels(int32_t channel, int32_t level, int32_t left, int32_t top,
                                              int32_t right, int32_t bottom, ksb::Pixmap& pixmap)
{
    if (!isConnected())
        return status();
    // The connection is tested first, so a lost one gives its status even when the rectangle is
    // wrong too.
    if (!imageChannel(channel) || !withinLevel(level, left, top, right, bottom))
        return -3;
    const uint32_t width = uint32_t(right - left);
    const uint32_t height = uint32_t(bottom - top);
    // The depth is the one property taken from the caller's pixmap, which must have it set
    // beforehand; allocate sets the rest from the arguments. Left 128 and right 192, for example,
    // give a width of 64.
    const uint8_t bits = pixmap.bitsPerChannel();
    pixmap.allocate(uint32_t(ksb::Pixmap::bytesFor(bits, width, height)), uint8_t(level), channel, bits, width,
                    height, left, top);
    const TD_getimagepixels request(channel, level, left, top, right, bottom);
    return fetchPixmap(KsbTID_GetImagePixels, request, KsbTID_ImagePixels, pixmap);
}

int32_t PhotoshopFilterServer::getMaskPixels(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                             ksb::Pixmap& pixmap)
{
    if (!isConnected())
        return status();
    // A mask request names no level, so its rectangle is checked against level 0.
    if (!withinLevel(0, left, top, right, bottom))
        return -3;
    const uint32_t width = uint32_t(right - left);
    const uint32_t height = uint32_t(bottom - top);
    const uint8_t bits = pixmap.bitsPerChannel();
    // Level and channel are both 0 here; 0 lies outside the image channels 1 to 3.
    pixmap.allocate(uint32_t(ksb::Pixmap::bytesFor(bits, width, height)), 0, 0, bits, width, height, left, top);
    const TD_getmaskpixels request(left, top, right, bottom);
    return fetchPixmap(KsbTID_GetMaskPixels, request, KsbTID_MaskPixels, pixmap);
}

// The request has no payload of its own, hence the nullptr; form only tells exchange how to read
// the answer. out changes only on 0; a failed exchange gives its own code, an answer of another
// form 1.
int32_t PhotoshopFilterServer::getIccProfile(ksb::SvICCprofile& out)
{
    TD_iccprofile form;
    KsbTranPtr answer;
    const int32_t result = exchange(KsbTID_GetIccProfile, nullptr, KsbTID_IccProfile, &form, answer);
    if (result != 0)
        return result;
    const TD_iccprofile* payload = payloadOf<KsbTID_IccProfile, TD_iccprofile>(answer);
    if (!payload)
        return 1;
    out = payload->block();
    return 0;
}

// Works as getIccProfile does. The id and payload class given to payloadOf must be those given to
// exchange, or a good answer would end as 1.
int32_t PhotoshopFilterServer::getExifData(ksb::SvExifData& out)
{
    TD_exif form;
    KsbTranPtr answer;
    const int32_t result = exchange(KsbTID_GetExifData, nullptr, KsbTID_ExifData, &form, answer);
    if (result != 0)
        return result;
    const TD_exif* payload = payloadOf<KsbTID_ExifData, TD_exif>(answer);
    if (!payload)
        return 1;
    out = payload->block();
    return 0;
}

// The same pattern for the XMP block, which is copied out before answer goes out of scope and
// takes its payload with it.
int32_t PhotoshopFilterServer::getXmpData(ksb::SvXmpData& out)
{
    TD_xmp form;
    KsbTranPtr answer;
    const int32_t result = exchange(KsbTID_GetXmpData, nullptr, KsbTID_XmpData, &form, answer);
    if (result != 0)
        return result;
    const TD_xmp* payload = payloadOf<KsbTID_XmpData, TD_xmp>(answer);
    if (!payload)
        return 1;
    out = payload->block();
    return 0;
}
