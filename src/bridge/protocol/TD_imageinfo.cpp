#include "bridge/protocol/TD_imageinfo.h"

#include "bridge/protocol/KsbColorSpace.h"
#include "bridge/protocol/KsbFrameLimits.h"
#include "io/KsByteStream.h"

using Rect = ksb::PsImageInfo::Rect;
using Point = ksb::PsImageInfo::Point;

namespace {

void putRect(KsByteStream& stream, const Rect& rect)
{
    stream.putInt32(rect.left);
    stream.putInt32(rect.top);
    stream.putInt32(rect.right);
    stream.putInt32(rect.bottom);
}

Rect getRect(KsByteStream& stream)
{
    Rect rect;
    rect.left = stream.getInt32();
    rect.top = stream.getInt32();
    rect.right = stream.getInt32();
    rect.bottom = stream.getInt32();
    return rect;
}

// One line of the level listing for a rectangle: level, name, then the
// corners as (left,top),(right,bottom).
QString levelRectText(int32_t level, const char* name, const Rect& b)
{
    return QStringLiteral("\n   level: %1  %2: (%3,%4),(%5,%6)")
        .arg(level)
        .arg(QLatin1String(name))
        .arg(b.left)
        .arg(b.top)
        .arg(b.right)
        .arg(b.bottom);
}

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

TD_imageinfo::TD_imageinfo(const ksb::PsImageInfo& info)
    : m_info(info)
{
}

TD_imageinfo::~TD_imageinfo() = default;

void TD_imageinfo::write(KsByteStream& stream) const
{
    const ksb::PsImageInfo& r = m_info;
    stream.putUInt8(1);
    stream.putString(r.imagePathname());
    stream.putUInt32(r.totwidth());
    stream.putUInt32(r.totheight());
    stream.putUInt32(r.filtwidth());
    stream.putUInt32(r.filtheight());
    stream.putUInt8(r.haveMask() ? 1 : 0);
    stream.putUInt32(r.filterCase());
    stream.putUInt8(r.showGui() ? 1 : 0);
    stream.putUInt8(r.inAction() ? 1 : 0);
    stream.putUInt8(r.saveActionSettings() ? 1 : 0);
    stream.putInt32(r.floatTL().x);
    stream.putInt32(r.floatTL().y);
    stream.putUInt32(r.floatWidth());
    stream.putUInt32(r.floatHeight());
    stream.putUInt32(r.hRes());
    stream.putUInt32(r.vRes());
    stream.putInt32(r.colorSpace());
    stream.putInt32(r.planes());
    stream.putInt32(r.bitsPerChannel());
    stream.putInt32(r.levelCount());
    writeLevels(stream);
}

// The arrays travel with levelCount entries each; entries that the record
// never allocated (levelCount set without allocateLevels) go as zeros, so
// the frame stays whole.
void TD_imageinfo::writeLevels(KsByteStream& stream) const
{
    const ksb::PsImageInfo& r = m_info;
    const int32_t n = r.levelCount();
    for (int32_t i = 0; i < n; ++i)
        stream.putInt32(r.pixelDepth(i));
    for (int32_t i = 0; i < n; ++i)
        putRect(stream, r.levelBounds(i));
    for (int32_t i = 0; i < n; ++i)
        putRect(stream, r.levelWBounds(i));
    for (int32_t i = 0; i < n; ++i) {
        stream.putInt32(r.levelTileOrigin(i).x);
        stream.putInt32(r.levelTileOrigin(i).y);
    }
    for (int32_t i = 0; i < n; ++i) {
        stream.putInt32(r.tileSize(i).tileWidth);
        stream.putInt32(r.tileSize(i).tileHeight);
    }
}

void TD_imageinfo::read(KsByteStream& stream)
{
    if (stream.getUInt8() == 0)
        return;
    ksb::PsImageInfo& r = m_info;
    r.reset();
    r.setImagePathname(ksbReadFrameString(stream));
    r.setTotwidth(stream.getUInt32());
    r.setTotheight(stream.getUInt32());
    r.setFiltwidth(stream.getUInt32());
    r.setFiltheight(stream.getUInt32());
    r.setHaveMask(stream.getUInt8() != 0);
    r.setFilterCase(stream.getUInt32());
    r.setShowGui(stream.getUInt8() != 0);
    r.setInAction(stream.getUInt8() != 0);
    r.setSaveActionSettings(stream.getUInt8() != 0);
    Point floatTL;
    floatTL.x = stream.getInt32();
    floatTL.y = stream.getInt32();
    r.setFloatTL(floatTL);
    r.setFloatWidth(stream.getUInt32());
    r.setFloatHeight(stream.getUInt32());
    r.setHRes(stream.getUInt32());
    r.setVRes(stream.getUInt32());
    r.setColorSpace(stream.getInt32());
    r.setPlanes(stream.getInt32());
    r.setBitsPerChannel(stream.getInt32());
    const int32_t levels = stream.getInt32();
    ksbCheckFrameLimit("levelCount", levels, KsbFrameLimits::MaxLevelCount);
    r.setLevelCount(levels);
    readLevels(stream);
}

void TD_imageinfo::readLevels(KsByteStream& stream)
{
    ksb::PsImageInfo& r = m_info;
    if (r.levelCount() != 0)
        r.allocateLevels();
    const int32_t n = r.levelCount();
    for (int32_t i = 0; i < n; ++i)
        r.setPixelDepth(i, stream.getInt32());
    for (int32_t i = 0; i < n; ++i)
        r.setLevelBounds(i, getRect(stream));
    for (int32_t i = 0; i < n; ++i)
        r.setLevelWBounds(i, getRect(stream));
    for (int32_t i = 0; i < n; ++i) {
        Point origin;
        origin.x = stream.getInt32();
        origin.y = stream.getInt32();
        r.setLevelTileOrigin(i, origin);
    }
    for (int32_t i = 0; i < n; ++i) {
        ksb::PsImageInfo::TileSize size;
        size.tileWidth = stream.getInt32();
        size.tileHeight = stream.getInt32();
        r.setTileSize(i, size);
    }
}

QString TD_imageinfo::describe() const
{
    const ksb::PsImageInfo& r = m_info;
    QString text = QStringLiteral("\n imagePathname: ") + r.imagePathname();
    text += QStringLiteral("\n totwidth: %1  totheight: %2").arg(r.totwidth()).arg(r.totheight());
    text += QStringLiteral("\n filtwidth: %1  filtheight: %2").arg(r.filtwidth()).arg(r.filtheight());
    text += QStringLiteral("\n haveMask: %1  filterCase: %2").arg(flag(r.haveMask())).arg(r.filterCase());
    text += QStringLiteral("\n showGui: %1  inAction: %2  saveActionSettings: %3")
                .arg(flag(r.showGui()), flag(r.inAction()), flag(r.saveActionSettings()));
    text += QStringLiteral("\n floatTL: (%1,%2)").arg(r.floatTL().x).arg(r.floatTL().y);
    text += QStringLiteral("\n floatWidth: %1  floatHeight: %2").arg(r.floatWidth()).arg(r.floatHeight());
    text += QStringLiteral("\n hRes: %1  vRes: %2").arg(r.hRes()).arg(r.vRes());
    text += QStringLiteral("\n colorSpace: ") + QLatin1String(ksbColorSpaceName(r.colorSpace()))
            + QStringLiteral("  planes: %1  bitsPerChannel: %2").arg(r.planes()).arg(r.bitsPerChannel());
    text += QStringLiteral("\n levelCount: %1").arg(r.levelCount());
    return text + describeLevels();
}

QString TD_imageinfo::describeLevels() const
{
    const ksb::PsImageInfo& r = m_info;
    const int32_t n = r.levelCount();
    QString text;
    for (int32_t i = 0; i < n; ++i)
        text += QStringLiteral("\n   level: %1  pixelDepth: %2").arg(i).arg(r.pixelDepth(i));
    for (int32_t i = 0; i < n; ++i)
        text += levelRectText(i, "levelBounds", r.levelBounds(i));
    for (int32_t i = 0; i < n; ++i)
        text += levelRectText(i, "levelWBounds", r.levelWBounds(i));
    for (int32_t i = 0; i < n; ++i) {
        const Point o = r.levelTileOrigin(i);
        text += QStringLiteral("\n   level: %1  levelTileOrigin: (%2,%3)").arg(i).arg(o.x).arg(o.y);
    }
    for (int32_t i = 0; i < n; ++i) {
        const ksb::PsImageInfo::TileSize s = r.tileSize(i);
        text += QStringLiteral("\n   level: %1  tileWidth: %2  tileHeight: %3").arg(i).arg(s.tileWidth).arg(s.tileHeight);
    }
    return text;
}

bool TD_imageinfo::isEmpty() const
{
    return false;
}

void TD_imageinfo::assign(const KsbTranSharedData* other)
{
    if (auto* same = dynamic_cast<const TD_imageinfo*>(other))
        m_info = same->m_info;
}
