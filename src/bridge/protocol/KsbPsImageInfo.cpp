/*
 * Stores an image description as plain values plus five arrays with one entry per level, in a
 * record that all copies of a handle share. Level data goes in by a fixed order: setLevelCount,
 * then allocateLevels, then the level setters. Level getters go through entryOf and give zeros
 * outside the arrays, while level setters go through levelIndex and throw there. Nothing compares
 * the values with each other, so keeping them consistent is up to the caller.
 */
#include "bridge/protocol/KsbPsImageInfo.h"

#include "core/KsEx.h"

#include <QSharedData>

#include <vector>

namespace ksb {

// The initialisers here are the defaults that reset repeats by hand, so a changed default or a new
// field has to be entered in both places.
class PsImageInfo::Data : public QSharedData
{
public:
    QString imagePathname;
    uint32_t totwidth = 0;
    uint32_t totheight = 0;
    uint32_t filtwidth = 0;
    uint32_t filtheight = 0;
    bool haveMask = false;
    uint32_t filterCase = 0;
    Point floatTL;
    uint32_t floatWidth = 0;
    uint32_t floatHeight = 0;
    uint32_t hRes = 0;
    uint32_t vRes = 0;
    int32_t colorSpace = 0;
    int32_t planes = 0;
    int32_t bitsPerChannel = 0;
    // The wanted number of levels. Setting it does not resize the arrays, so it can differ from
    // allocatedLevels() until allocateLevels runs.
    int32_t levelCount = 0;
    // The five arrays get their length together in allocateLevels and are emptied together in
    // reset, which lets the size of this one stand for all of them.
    std::vector<int32_t> pixelDepth;
    std::vector<Rect> levelBounds;
    std::vector<Rect> levelWBounds;
    std::vector<Point> levelTileOrigin;
    std::vector<TileSize> tileSize;
    // Unlike the other flags this one starts as true, so clearing every flag to false would not
    // give the default state.
    bool showGui = true;
    bool inAction = false;
    bool saveActionSettings = false;
};

namespace {

template <typename T>
T entryOf(const std::vector<T>& array, int32_t level)
{
    // Negative levels are ruled out before the cast, which would turn -1 into a huge index. T() is
    // value-initialised, so a missing pixelDepth entry reads as 0 and a missing Rect as four
    // zeros.
    return level >= 0 && size_t(level) < array.size() ? array[size_t(level)] : T();
}

} // namespace

PsImageInfo::PsImageInfo()
    : d(new Data)
{
}

// Defaulted here, where Data is complete, as the shared pointer needs that to count and delete the
// record. A copy only adds a reference.
PsImageInfo::PsImageInfo(const PsImageInfo& other) = default;
PsImageInfo& PsImageInfo::operator=(const PsImageInfo& other) = default;
PsImageInfo::~PsImageInfo() = default;

void PsImageInfo::reset()
{
    // This is the shared record, so the other copies of the handle are cleared as well; a separate
    // description needs a newly constructed PsImageInfo.
    Data& r = *d;
    r.imagePathname.clear();
    r.totwidth = r.totheight = r.filtwidth = r.filtheight = 0;
    r.haveMask = false;
    r.filterCase = 0;
    r.floatTL = Point();
    r.floatWidth = r.floatHeight = r.hRes = r.vRes = 0;
    // levelCount returns to 0 along with the arrays emptied below, so the two agree again.
    r.colorSpace = r.planes = r.bitsPerChannel = r.levelCount = 0;
    r.pixelDepth = {};
    r.levelBounds = {};
    r.levelWBounds = {};
    r.levelTileOrigin = {};
    r.tileSize = {};
    r.showGui = true;
    r.inAction = false;
    r.saveActionSettings = false;
}

void PsImageInfo::allocateLevels()
{
    Data& r = *d;
    // A negative count is taken as 0; cast directly to size_t, -1 would ask for an enormous array.
    const size_t n = r.levelCount > 0 ? size_t(r.levelCount) : 0;
    // assign overwrites old entries even when the count is unchanged, so level values set before
    // this call are lost. With a levelCount of 3, each array then holds levels 0 to 2.
    r.pixelDepth.assign(n, 0);
    r.levelBounds.assign(n, Rect());
    r.levelWBounds.assign(n, Rect());
    r.levelTileOrigin.assign(n, Point());
    r.tileSize.assign(n, TileSize());
}

int32_t PsImageInfo::allocatedLevels() const
{
    return int32_t(d->pixelDepth.size());
}

size_t PsImageInfo::levelIndex(int32_t level) const
{
    // The test uses the arrays' real length, not levelCount: with arrays made for 3 levels and
    // levelCount since raised to 5, level 3 still throws.
    if (level < 0 || level >= allocatedLevels())
        throw KsEx(QStringLiteral("ksb::PsImageInfo: level %1 outside the %2 allocated levels")
                       .arg(level)
                       .arg(allocatedLevels()));
    return size_t(level);
}

QString PsImageInfo::imagePathname() const { return d->imagePathname; }
// The result is the stored path, taken from the assignment itself.
QString PsImageInfo::setImagePathname(const QString& path) { return d->imagePathname = path; }
uint32_t PsImageInfo::totwidth() const { return d->totwidth; }
void PsImageInfo::setTotwidth(uint32_t value) { d->totwidth = value; }
uint32_t PsImageInfo::totheight() const { return d->totheight; }
void PsImageInfo::setTotheight(uint32_t value) { d->totheight = value; }
uint32_t PsImageInfo::filtwidth() const { return d->filtwidth; }
void PsImageInfo::setFiltwidth(uint32_t value) { d->filtwidth = value; }
uint32_t PsImageInfo::filtheight() const { return d->filtheight; }
void PsImageInfo::setFiltheight(uint32_t value) { d->filtheight = value; }
bool PsImageInfo::haveMask() const { return d->haveMask; }
void PsImageInfo::setHaveMask(bool value) { d->haveMask = value; }
uint32_t PsImageInfo::filterCase() const { return d->filterCase; }
void PsImageInfo::setFilterCase(uint32_t value) { d->filterCase = value; }
PsImageInfo::Point PsImageInfo::floatTL() const { return d->floatTL; }
void PsImageInfo::setFloatTL(Point value) { d->floatTL = value; }
uint32_t PsImageInfo::floatWidth() const { return d->floatWidth; }
void PsImageInfo::setFloatWidth(uint32_t value) { d->floatWidth = value; }
uint32_t PsImageInfo::floatHeight() const { return d->floatHeight; }
void PsImageInfo::setFloatHeight(uint32_t value) { d->floatHeight = value; }
uint32_t PsImageInfo::hRes() const { return d->hRes; }
void PsImageInfo::setHRes(uint32_t value) { d->hRes = value; }
uint32_t PsImageInfo::vRes() const { return d->vRes; }
void PsImageInfo::setVRes(uint32_t value) { d->vRes = value; }
int32_t PsImageInfo::colorSpace() const { return d->colorSpace; }
void PsImageInfo::setColorSpace(int32_t value) { d->colorSpace = value; }
int32_t PsImageInfo::planes() const { return d->planes; }
void PsImageInfo::setPlanes(int32_t value) { d->planes = value; }
int32_t PsImageInfo::bitsPerChannel() const { return d->bitsPerChannel; }
void PsImageInfo::setBitsPerChannel(int32_t value) { d->bitsPerChannel = value; }
int32_t PsImageInfo::levelCount() const { return d->levelCount; }
void PsImageInfo::setLevelCount(int32_t value) { d->levelCount = value; }
bool PsImageInfo::showGui() const { return d->showGui; }
void PsImageInfo::setShowGui(bool value) { d->showGui = value; }
bool PsImageInfo::inAction() const { return d->inAction; }
void PsImageInfo::setInAction(bool value) { d->inAction = value; }
bool PsImageInfo::saveActionSettings() const { return d->saveActionSettings; }
void PsImageInfo::setSaveActionSettings(bool value) { d->saveActionSettings = value; }

int32_t PsImageInfo::pixelDepth(int32_t level) const { return entryOf(d->pixelDepth, level); }
PsImageInfo::Rect PsImageInfo::levelBounds(int32_t level) const { return entryOf(d->levelBounds, level); }
PsImageInfo::Rect PsImageInfo::levelWBounds(int32_t level) const { return entryOf(d->levelWBounds, level); }
PsImageInfo::Point PsImageInfo::levelTileOrigin(int32_t level) const { return entryOf(d->levelTileOrigin, level); }
PsImageInfo::TileSize PsImageInfo::tileSize(int32_t level) const { return entryOf(d->tileSize, level); }

// levelIndex throws before an element is touched, so a refused call changes nothing. The subscript
// of a vector does no range check of its own.
void PsImageInfo::setPixelDepth(int32_t level, int32_t value) { d->pixelDepth[levelIndex(level)] = value; }
void PsImageInfo::setLevelBounds(int32_t level, Rect value) { d->levelBounds[levelIndex(level)] = value; }
void PsImageInfo::setLevelWBounds(int32_t level, Rect value) { d->levelWBounds[levelIndex(level)] = value; }
void PsImageInfo::setLevelTileOrigin(int32_t level, Point value) { d->levelTileOrigin[levelIndex(level)] = value; }
void PsImageInfo::setTileSize(int32_t level, TileSize value) { d->tileSize[levelIndex(level)] = value; }

} // namespace ksb
