/*
 * Turns level 0 of a raw raster into rows of linear colour runs and passes them to the highlight
 * recovery. ksRecoverImageHighlights sizes the buffer and gives the state its clip levels.
 * renderRawRuns then fills the buffer tile by tile in parallel, with a PinnedTile holding the
 * tile's memory while it is read. Recentring and recovery come last, in that order, because both
 * take the filled buffer.
 */
#include "processing/stages/KsImageHighlights.h"

#include "core/KsParallelBands.h"
#include "core/KsPhaseTimes.h"
#include "processing/profiles/KsSensorProfile.h"
#include "processing/raw/KsHighlightRecovery.h"
#include "processing/stages/KsRawRaster.h"

#include <algorithm>
#include <vector>

namespace
{
// One tile of level 0, pinned while the holder lives.
class PinnedTile
{
public:
    // Pinning is tied to the holder's lifetime, so leaving the loop body early still unpins the
    // same row and column. Copying is deleted because a second holder would unpin the tile twice.
    PinnedTile(KsRawRaster& raster, int row, int column)
        : m_raster(raster), m_row(row), m_column(column),
          m_data(static_cast<const uint16_t*>(raster.pinTile(0, row, column, false)))
    {
    }
    ~PinnedTile() { m_raster.unpinTile(0, m_row, m_column); }
    PinnedTile(const PinnedTile&) = delete;
    PinnedTile& operator=(const PinnedTile&) = delete;

    const uint16_t* data() const { return m_data; }

private:
    KsRawRaster& m_raster;
    int m_row;
    int m_column;
    const uint16_t* m_data;
};

// The raw planes' rows into the output: per row W red, W green (even-row
// green) and W blue values. The tiles run in parallel; each writes only
// its own part of its rows.
void renderRawRuns(KsRawRaster& raw, const KsSensorProfile& profile, KsChunkyData& out)
{
    const int w = out.width;
    const int h = out.height;
    const int tw = raw.tileWidth();
    const int th = raw.tileHeight();
    const int across = raw.tilesAcross(0);
    ksParallelBands(raw.tilesDown(0) * across, 1, [&](int first, int end) {
        // Allocated inside the lambda so that bands running in parallel do not write their
        // discarded green values to the same memory.
        std::vector<float> dropped(static_cast<size_t>(tw));
        for (int t = first; t < end; ++t)
        {
            const int tr = t / across;
            const int tc = t % across;
            const int top = tr * th;
            const int left = tc * tw;
            // Tiles on the right and bottom edges are cut to the output: with tw = 256 and w =
            // 600, the third column has left = 512 and count = 88.
            const int rows = std::min(th, h - top);
            const int count = std::min(tw, w - left);
            if (rows <= 0 || count <= 0)
                continue;
            PinnedTile tile(raw, tr, tc);
            for (int r = 0; r < rows; ++r)
            {
                // The row is addressed as plain floats. A pixel holds four, so the three runs of w
                // fit in the first 3w of 4w.
                float* row = &out.pixelAt(top + r, 0)->r;
                float* const targets[4] = {row + left, row + w + left, dropped.data(), row + 2 * w + left};
                // The source steps by the full tile width, four values per position, even where
                // count is smaller.
                profile.lineariseRawRow(tile.data() + static_cast<size_t>(r) * static_cast<size_t>(tw) * 4,
                                        count, raw.greenGain(), raw.greenOffset(), targets);
            }
        }
    });
}
} // namespace

void ksRecoverImageHighlights(KsHighlightRecovery& state, KsRawRaster& raw, const KsSensorProfile& profile,
                              KsRefPtr<KsChunkyData>& out, KsReadLocker& lock, KsStatus* status)
{
    (void)lock; // the caller's hold: the raster's tiles are read under it
    const KsPhaseTimes::Scope timed(QStringLiteral("highlight recovery"), KsPhaseTimes::Analysis);
    const int w = raw.levelWidth(0);
    const int h = raw.levelHeight(0);
    if (!out)
        out = KsChunkyData::create(w, h);
    else
        out->setDimensions(w, h);
    const float f = KsHighlightRecovery::clipFactor();
    state.setClipLevels(f * profile.clipLevel(0), f * profile.clipLevel(1), f * profile.clipLevel(2));
    state.setGains(state.gains());
    // The state stores the address, not a copy, so the profile must outlive its use there.
    state.imageSensorRecord = &profile;
    renderRawRuns(raw, profile, *out);
    state.recentreRedBlue(*out, raw.rawInfo());
    state.recover(out, status);
}
