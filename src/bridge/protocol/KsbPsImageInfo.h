#pragma once

#include "bridge/protocol/KsbTransArg.h"

#include <QExplicitlySharedDataPointer>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace ksb {

// The description of the host's image. Explicitly shared: copies of a
// handle share one record and every setter changes it for all of them.
// The five per-level arrays have levelCount entries only after
// allocateLevels; an index outside them reads as zero and is refused by
// the setters.
class PsImageInfo : public TransArg
{
public:
    struct Point
    {
        int32_t x = 0;
        int32_t y = 0;
    };
    struct Rect
    {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
    };
    struct TileSize
    {
        int32_t tileWidth = 0;
        int32_t tileHeight = 0;
    };

    PsImageInfo();
    PsImageInfo(const PsImageInfo& other);
    PsImageInfo& operator=(const PsImageInfo& other);
    ~PsImageInfo() override;

    // Frees the arrays and sets every field back to its default.
    void reset();
    // Frees the arrays and, for a levelCount above 0, makes each with
    // levelCount zeroed entries.
    void allocateLevels();
    // The number of entries the arrays hold.
    int32_t allocatedLevels() const;

    QString imagePathname() const;
    QString setImagePathname(const QString& path);
    uint32_t totwidth() const;
    void setTotwidth(uint32_t value);
    uint32_t totheight() const;
    void setTotheight(uint32_t value);
    uint32_t filtwidth() const;
    void setFiltwidth(uint32_t value);
    uint32_t filtheight() const;
    void setFiltheight(uint32_t value);
    bool haveMask() const;
    void setHaveMask(bool value);
    uint32_t filterCase() const;
    void setFilterCase(uint32_t value);
    Point floatTL() const;
    void setFloatTL(Point value);
    uint32_t floatWidth() const;
    void setFloatWidth(uint32_t value);
    uint32_t floatHeight() const;
    void setFloatHeight(uint32_t value);
    uint32_t hRes() const;
    void setHRes(uint32_t value);
    uint32_t vRes() const;
    void setVRes(uint32_t value);
    int32_t colorSpace() const;
    void setColorSpace(int32_t value);
    int32_t planes() const;
    void setPlanes(int32_t value);
    int32_t bitsPerChannel() const;
    void setBitsPerChannel(int32_t value);
    int32_t levelCount() const;
    void setLevelCount(int32_t value);
    bool showGui() const;
    void setShowGui(bool value);
    bool inAction() const;
    void setInAction(bool value);
    bool saveActionSettings() const;
    void setSaveActionSettings(bool value);

    int32_t pixelDepth(int32_t level) const;
    void setPixelDepth(int32_t level, int32_t value);
    Rect levelBounds(int32_t level) const;
    void setLevelBounds(int32_t level, Rect value);
    Rect levelWBounds(int32_t level) const;
    void setLevelWBounds(int32_t level, Rect value);
    Point levelTileOrigin(int32_t level) const;
    void setLevelTileOrigin(int32_t level, Point value);
    TileSize tileSize(int32_t level) const;
    void setTileSize(int32_t level, TileSize value);

    // True when both handles share one record.
    bool sharesRecordWith(const PsImageInfo& other) const { return d == other.d; }

private:
    class Data;
    // The level as an index into the level arrays; throws when the level
    // is outside the allocated levels.
    size_t levelIndex(int32_t level) const;

    QExplicitlySharedDataPointer<Data> d;
};

} // namespace ksb
