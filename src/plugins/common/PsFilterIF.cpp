#include "plugins/common/PsFilterIF.h"

#include "bridge/protocol/KsbFrameLimits.h"
#include "bridge/protocol/TD_imageinfo.h"
#include "plugins/common/KsbMessageBox.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// A 16.16 resolution as a whole number, rounded.
uint32_t fixedToWhole(KshFixed value)
{
    const uint32_t bits = static_cast<uint32_t>(value);
    const double whole = double(bits >> 16) + double(bits & 0xFFFFu) / 65536.0;
    return static_cast<uint32_t>(whole + 0.5);
}

ksb::PsImageInfo::Rect bridgeRect(const KshRect32& r)
{
    ksb::PsImageInfo::Rect out;
    out.left = r.left;
    out.top = r.top;
    out.right = r.right;
    out.bottom = r.bottom;
    return out;
}

// A pixel buffer of rows of width samples of depth bits each, without gaps.
KshPixelMemory packedMemory(void* data, uint32_t width, int32_t depth)
{
    KshPixelMemory memory;
    memory.data = data;
    memory.rowBits = static_cast<int32_t>(width * uint32_t(depth));
    memory.colBits = depth;
    memory.bitOffset = 0;
    memory.depth = depth;
    return memory;
}

KshRect32 hostRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    KshRect32 r;
    r.top = top;
    r.left = left;
    r.bottom = bottom;
    r.right = right;
    return r;
}

bool isChannelType(int32_t channelType)
{
    return channelType >= kshChannelRed && channelType <= kshChannelBlue;
}

bool isSampleDepth(int32_t depth)
{
    return depth == 8 || depth == 16 || depth == 32;
}

} // namespace

PsFilterIF::PsFilterIF(int16_t selector, KshFilterRecord* record, intptr_t*, int16_t* result)
    : PsSuiteUser(Build::Filter, selector, record)
    , m_selector(selector)
    , m_resultPtr(result)
{
    if (m_resultPtr)
        *m_resultPtr = 0;
    if (missingSuite()) {
        m_result = kshOtherFailure;
        if (m_resultPtr)
            *m_resultPtr = kshOtherFailure;
    }
}

PsFilterIF::~PsFilterIF() = default;

bool PsFilterIF::setCall(int16_t selector, KshFilterRecord* record, intptr_t*, int16_t* result)
{
    acquireSuites(selector, record);
    m_selector = selector;
    m_resultPtr = result;
    m_result = 0;
    if (m_resultPtr)
        *m_resultPtr = 0;
    return true;
}

bool PsFilterIF::dispatch()
{
    try {
        return dispatchSelector();
    } catch (...) {
        return false;
    }
}

bool PsFilterIF::dispatchSelector()
{
    switch (m_selector) {
    case kshFilterAbout:
        onAbout();
        return true;
    case kshFilterParameters:
        onParameters();
        return true;
    case kshFilterPrepare:
        onPrepare();
        return true;
    case kshFilterStart:
        onStart();
        return true;
    case kshFilterContinue:
        onContinue();
        return true;
    case kshFilterFinish:
        onFinish();
        return true;
    default:
        m_result = kshOtherFailure;
        return false;
    }
}

void PsFilterIF::onAbout()
{
    ksbShowMessageText("This is your generic I'm a Photoshop Filter Plug-in about dialog.");
}
void PsFilterIF::onParameters() {}
void PsFilterIF::onPrepare() {}
void PsFilterIF::onStart() {}
void PsFilterIF::onContinue() {}
void PsFilterIF::onFinish() {}

void PsFilterIF::fillImageInfo(ksb::PsImageInfo& info, const PsFilterData* parameterBlock)
{
    info.reset();
    if (parameterBlock) {
        info.setShowGui(parameterBlock->showGui);
        info.setInAction(parameterBlock->inAction);
        info.setSaveActionSettings(parameterBlock->saveActionSettings);
    }
    info.setImagePathname(imagePathname());
    const KshPoint32 size = imageSize();
    info.setTotwidth(static_cast<uint32_t>(size.h));
    info.setFiltwidth(static_cast<uint32_t>(size.h));
    info.setTotheight(static_cast<uint32_t>(size.v));
    info.setFiltheight(static_cast<uint32_t>(size.v));
    if (m_filterRecord) {
        info.setHaveMask(m_filterRecord->haveMask != 0);
        info.setFilterCase(static_cast<uint32_t>(static_cast<int32_t>(m_filterRecord->filterCase)));
        info.setPlanes(m_filterRecord->planes);
        info.setBitsPerChannel(m_filterRecord->depth);
    }
    if (m_bigDocument) {
        info.setFloatTL({m_bigDocument->floatCoord32.h, m_bigDocument->floatCoord32.v});
        info.setFloatWidth(static_cast<uint32_t>(m_bigDocument->wholeSize32.h));
        info.setFloatHeight(static_cast<uint32_t>(m_bigDocument->wholeSize32.v));
    }
    info.setHRes(fixedToWhole(imageHRes()));
    info.setVRes(fixedToWhole(imageVRes()));
    info.setColorSpace(0);
    KshChannelPort port = readPort(kshChannelRed);
    int32_t count = 0;
    if (port && m_channelPorts && m_channelPorts->countLevels(port, &count) == 0)
        info.setLevelCount(std::min(std::max(count, 0), KsbFrameLimits::MaxLevelCount));
    info.allocateLevels();
    if (info.levelCount() > 0)
        fillLevels(info, port);
}

void PsFilterIF::fillLevels(ksb::PsImageInfo& info, KshChannelPort port) const
{
    for (int32_t level = 0; level < info.levelCount(); ++level) {
        int32_t depth = 0;
        if (m_channelPorts->getDepth(port, level, &depth) == 0)
            info.setPixelDepth(level, depth);
        KshRect32 bounds{};
        if (m_channelPorts->getDataBounds(port, level, &bounds) == 0)
            info.setLevelBounds(level, bridgeRect(bounds));
        KshRect32 limit{};
        if (m_channelPorts->getWriteLimit(port, level, &limit) == 0)
            info.setLevelWBounds(level, bridgeRect(limit));
        KshPoint32 origin{};
        KshPoint32 tile{};
        if (m_channelPorts->getTilingGrid(port, level, &origin, &tile) == 0) {
            info.setLevelTileOrigin(level, {origin.h, origin.v});
            info.setTileSize(level, {tile.h, tile.v});
        }
    }
}

QString PsFilterIF::imageInfoText(const ksb::PsImageInfo& info) const
{
    return QStringLiteral("PsImageInfo") + TD_imageinfo(info).describe();
}

bool PsFilterIF::insideLevel(int32_t level, int32_t left, int32_t top, int32_t right, int32_t bottom) const
{
    if (level < 0 || level >= m_imageInfo.levelCount() || level >= m_imageInfo.allocatedLevels())
        return false;
    if (right <= left || bottom <= top)
        return false;
    const ksb::PsImageInfo::Rect b = m_imageInfo.levelBounds(level);
    return left >= b.left && top >= b.top && right <= b.right && bottom <= b.bottom;
}

bool PsFilterIF::readImagePixels(int32_t channelType, int32_t level, int32_t left, int32_t top, int32_t right,
                                 int32_t bottom, ksb::Pixmap& pixmap)
{
    if (!isChannelType(channelType) || !insideLevel(level, left, top, right, bottom) || !m_channelPorts)
        return false;
    KshChannelPort port = readPort(channelType);
    const int32_t d = m_imageInfo.pixelDepth(level);
    if (!port || !isSampleDepth(d))
        return false;
    const uint32_t w = static_cast<uint32_t>(int64_t(right) - left);
    const uint32_t h = static_cast<uint32_t>(int64_t(bottom) - top);
    const uint64_t bytes = ksb::Pixmap::bytesFor(static_cast<uint32_t>(d), w, h);
    if (bytes > KsbFrameLimits::MaxPixelBuffer || uint64_t(w) * uint32_t(d) > uint64_t(INT32_MAX))
        return false;
    try {
        pixmap.allocate(static_cast<uint32_t>(bytes), static_cast<uint8_t>(level), channelType,
                        static_cast<uint8_t>(d), w, h, left, top);
    } catch (...) {
        return false;
    }
    const KshPixelMemory memory = packedMemory(pixmap.buffer(), w, d);
    const KshRect32 rect = hostRect(left, top, right, bottom);
    return m_channelPorts->readPixelsFromLevel(port, level, &rect, &memory) == 0;
}

bool PsFilterIF::writeImagePixels(int32_t channelType, int32_t level, int32_t left, int32_t top, int32_t right,
                                  int32_t bottom, ksb::Pixmap pixmap)
{
    if (level != 0 || !isChannelType(channelType) || !insideLevel(0, left, top, right, bottom) || !m_channelPorts)
        return false;
    KshChannelPort port = writePort(channelType);
    if (!port || !canWrite(port))
        return false;
    const int32_t d = m_imageInfo.pixelDepth(0);
    const uint32_t w = static_cast<uint32_t>(int64_t(right) - left);
    const uint32_t h = static_cast<uint32_t>(int64_t(bottom) - top);
    // The buffer comes from the peer: it must hold the whole rectangle at
    // the level's depth before the host reads from it.
    if (!isSampleDepth(d) || pixmap.bitsPerChannel() != d || !pixmap.buffer()
        || pixmap.bufSize() < ksb::Pixmap::bytesFor(static_cast<uint32_t>(d), w, h)
        || uint64_t(w) * uint32_t(d) > uint64_t(INT32_MAX))
        return false;
    const KshPixelMemory memory = packedMemory(pixmap.buffer(), w, d);
    const KshRect32 rect = hostRect(left, top, right, bottom);
    return m_channelPorts->writePixelsToBaseLevel(port, &rect, &memory) == 0;
}

bool PsFilterIF::readMaskPixels(int32_t left, int32_t top, int32_t right, int32_t bottom, ksb::Pixmap& pixmap)
{
    if (!m_imageInfo.haveMask() || !m_channelPorts)
        return false;
    // The rectangle comes from the peer: it is held to level 0.
    KshChannelPort port = selectionPort();
    if (!port || !insideLevel(0, left, top, right, bottom))
        return false;
    const uint32_t w = static_cast<uint32_t>(int64_t(right) - left);
    const uint32_t h = static_cast<uint32_t>(int64_t(bottom) - top);
    const uint64_t bytes = ksb::Pixmap::bytesFor(8, w, h);
    if (bytes > KsbFrameLimits::MaxPixelBuffer || uint64_t(w) * 8 > uint64_t(INT32_MAX))
        return false;
    try {
        pixmap.allocate(static_cast<uint32_t>(bytes), 0, 0, 8, w, h, left, top);
    } catch (...) {
        return false;
    }
    std::memset(pixmap.buffer(), 0, bytes);
    const KshPixelMemory memory = packedMemory(pixmap.buffer(), w, 8);
    const KshRect32 rect = hostRect(left, top, right, bottom);
    return m_channelPorts->readPixelsFromLevel(port, 0, &rect, &memory) == 0;
}

bool PsFilterIF::getControlSettings(ksb::SvControlSettings&)
{
    return true;
}

bool PsFilterIF::putControlSettings(ksb::SvControlSettings)
{
    return true;
}

bool PsFilterIF::checkParameters(bool)
{
    return true;
}

bool PsFilterIF::saveParameters()
{
    return true;
}

QString PsFilterIF::imagePathname() const
{
    if (!m_documentInfo || !m_documentInfo->fileSpec || !m_documentInfo->fileSpec->path)
        return QString();
    return QString::fromLatin1(m_documentInfo->fileSpec->path);
}

bool PsFilterIF::uses32BitCoordinates() const
{
    return m_bigDocument && m_bigDocument->pluginUsing32BitCoordinates != 0;
}

KshPoint32 PsFilterIF::imageSize() const
{
    if (uses32BitCoordinates())
        return m_bigDocument->imageSize32;
    KshPoint32 size{};
    if (m_filterRecord) {
        size.v = m_filterRecord->imageSize.v;
        size.h = m_filterRecord->imageSize.h;
    }
    return size;
}

int32_t PsFilterIF::imageMode() const
{
    if (!m_filterRecord || m_filterRecord->imageMode > kshModeLast)
        return -1;
    return m_filterRecord->imageMode;
}

KshRect32 PsFilterIF::filterRect() const
{
    if (uses32BitCoordinates())
        return m_bigDocument->filterRect32;
    KshRect32 rect{};
    if (m_filterRecord) {
        const KshRect16& r = m_filterRecord->filterRect;
        rect = hostRect(r.left, r.top, r.right, r.bottom);
    }
    return rect;
}

void PsFilterIF::setInRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (m_bigDocument)
        m_bigDocument->inRect32 = hostRect(left, top, right, bottom);
}

void PsFilterIF::setOutRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (m_bigDocument)
        m_bigDocument->outRect32 = hostRect(left, top, right, bottom);
}

void PsFilterIF::setMaskRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (m_bigDocument)
        m_bigDocument->maskRect32 = hostRect(left, top, right, bottom);
}

KshFixed PsFilterIF::imageHRes() const
{
    return m_filterRecord ? m_filterRecord->imageHRes : 0;
}

KshFixed PsFilterIF::imageVRes() const
{
    return m_filterRecord ? m_filterRecord->imageVRes : 0;
}

int32_t PsFilterIF::planes() const
{
    return m_filterRecord ? m_filterRecord->planes : 0;
}

void PsFilterIF::setOutPlanes(int16_t lo, int16_t hi)
{
    if (m_filterRecord) {
        m_filterRecord->outLoPlane = lo;
        m_filterRecord->outHiPlane = hi;
    }
}

void PsFilterIF::setInPlanes(int16_t lo, int16_t hi)
{
    if (m_filterRecord) {
        m_filterRecord->inLoPlane = lo;
        m_filterRecord->inHiPlane = hi;
    }
}

bool PsFilterIF::advanceState()
{
    if (!m_filterRecord || !m_filterRecord->advanceState)
        return false;
    if (m_filterRecord->advanceState() != 0) {
        m_result = kshOtherFailure;
        return true;
    }
    return false;
}

const KshChannelDesc* PsFilterIF::compositeChannel(int32_t channelType) const
{
    if (!m_documentInfo)
        return nullptr;
    for (const KshChannelDesc* c = m_documentInfo->targetCompositeChannels; c; c = c->next) {
        if (c->channelType == channelType)
            return c;
    }
    return nullptr;
}

KshChannelPort PsFilterIF::readPort(int32_t channelType) const
{
    const KshChannelDesc* channel = compositeChannel(channelType);
    return channel ? channel->port : nullptr;
}

KshChannelPort PsFilterIF::writePort(int32_t channelType) const
{
    const KshChannelDesc* channel = compositeChannel(channelType);
    return channel ? channel->writePort : nullptr;
}

KshChannelPort PsFilterIF::selectionPort() const
{
    if (!m_documentInfo || !m_documentInfo->selection)
        return nullptr;
    return m_documentInfo->selection->port;
}

bool PsFilterIF::canWrite(KshChannelPort port) const
{
    uint8_t yes = 0;
    return port && m_channelPorts && m_channelPorts->canWrite(port, &yes) == 0 && yes != 0;
}
