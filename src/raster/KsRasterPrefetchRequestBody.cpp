#include "raster/KsRasterPrefetchRequestBody.h"

#include "core/KsCriticalSection.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsHashStep.h"
#include "core/KsReadLocker.h"
#include "core/KsWorkRequestBase.h"
#include "raster/KsTileConsumers.h"

namespace {

// Every expansion in the process shares one item buffer, guarded by one
// critical section.
struct ExpansionBuffer
{
    KsCriticalSection section;
    KsPrefetchList items;
};

ExpansionBuffer& expansionBuffer()
{
    static ExpansionBuffer* buffer = new ExpansionBuffer;
    return *buffer;
}

} // namespace

KsRasterPrefetchRequestBody::KsRasterPrefetchRequestBody() = default;

KsRasterPrefetchRequestBody::~KsRasterPrefetchRequestBody() = default;

KsRefPtr<KsRasterPrefetchRequestBody> KsRasterPrefetchRequestBody::create()
{
    return KsRefPtr<KsRasterPrefetchRequestBody>(new KsRasterPrefetchRequestBody);
}

void KsRasterPrefetchRequestBody::setTile(KsRaster* raster, int32_t level, int32_t row, int32_t column,
                                          int32_t requiredQuality, KsReadLocker& lock)
{
    (void)lock;
    m_kind = kKind;
    m_raster = raster;
    m_image = raster ? raster->imageCore() : nullptr;
    m_level = level;
    m_row = row;
    m_column = column;
    m_subPriority = -column - row * 65536;
    m_status.abort.store(false);
    m_status.requiredQuality = requiredQuality;
    m_status.quality = 3;
    m_tileRect = raster ? raster->tileRect(row, column) : KsRect();
}

bool KsRasterPrefetchRequestBody::equals(const KsWorkRequestBody& other) const
{
    if (other.kind() != kKind)
        return false;
    const auto* that = dynamic_cast<const KsRasterPrefetchRequestBody*>(&other);
    return that && that->m_raster == m_raster && that->m_level == m_level && that->m_row == m_row
        && that->m_column == m_column && that->m_status.requiredQuality == m_status.requiredQuality;
}

uint32_t KsRasterPrefetchRequestBody::hash() const
{
    const uint64_t address = reinterpret_cast<uintptr_t>(m_raster.get());
    uint32_t h = ksHashCombine(uint32_t(address), uint32_t(m_level));
    h = ksHashCombine(uint32_t(address >> 32), h);
    h = ksHashCombine(uint32_t(m_row), h);
    h = ksHashCombine(uint32_t(m_column), h);
    return ksHashCombine(uint32_t(m_status.requiredQuality), h);
}

void KsRasterPrefetchRequestBody::onCancelled()
{
    m_status.abort.store(true, std::memory_order_release);
}

void KsRasterPrefetchRequestBody::expand(KsWorkRequestList& prerequisites)
{
    if (!m_raster)
        return;
    KsReadLocker locker(m_raster->imageLock());
    const int32_t quality = m_status.requiredQuality;
    if (m_raster->isTileValid(m_level, m_row, m_column, quality))
        return;
    ExpansionBuffer& buffer = expansionBuffer();
    KsCriticalSectionLocker section(buffer.section);
    buffer.items.clear();
    m_raster->collectSourceTiles(m_level, m_tileRect, quality, buffer.items, locker);
    for (KsPrefetchItem& item : buffer.items) {
        if (!item.raster)
            continue;
        const KsRect range = item.raster->tileRange(item.level, item.rect, locker);
        for (int32_t r = range.top; r < range.bottom; ++r) {
            for (int32_t c = range.left; c < range.right; ++c) {
                if (!item.raster->needsComputing(item.level, r, c, quality))
                    continue;
                KsRefPtr<KsRasterPrefetchRequestBody> sub = create();
                sub->setTile(item.raster.get(), item.level, r, c, quality, locker);
                prerequisites.push_back(KsWorkRequestBase(sub.get()));
            }
        }
        item.raster.reset();
    }
    buffer.items.clear();
}

bool KsRasterPrefetchRequestBody::execute()
{
    return computeTile();
}

bool KsRasterPrefetchRequestBody::computeTile(KsTileConsumers* consumers)
{
    if (cancelled() || !m_raster)
        return false;
    KsReadLocker locker(m_raster->imageLock());
    if (!m_raster->isActive())
        return false;
    // A tile whose readers are all done was computed on their demand and
    // released again: making it now would only hold memory.
    if (consumers && !consumers->claim(m_raster.get(), m_level, m_row, m_column))
        return true;
    // The claim ends however the computation does.
    struct Claim
    {
        KsTileConsumers* consumers;
        KsRasterPrefetchRequestBody* request;
        KsReadLocker& locker;
        ~Claim()
        {
            if (consumers)
                consumers->done(request->m_raster.get(), request->m_level, request->m_row, request->m_column, locker);
        }
    } claim{consumers, this, locker};
    // A tile can fall short of the quality when a stage waited for a
    // measurement that another tile started (the stage keeps the state its
    // tile began with). A releasing prefetch makes it again at once: its
    // sources are kept until it is done, and the render would otherwise
    // make it only when it writes.
    const int attempts = consumers ? kShortTileAttempts : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (!m_raster->needsComputing(m_level, m_row, m_column, m_status.requiredQuality))
            break;
        m_status.quality = 3;
        m_raster->ensureTile(m_level, m_row, m_column, m_status, locker);
        if (m_status.aborted())
            break;
    }
    return !m_status.aborted();
}
