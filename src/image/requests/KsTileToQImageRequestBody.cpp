/*
 * Computes one tile's rectangle as float pixels, converts it row by row and stores the words
 * straight into the parent's image memory. setTarget supplies that memory and the transform and
 * has to precede execute; partCompleted follows the last row.
 */
#include "image/requests/KsTileToQImageRequestBody.h"

#include "core/KsAlignedFreeHolder.h"
#include "core/KsAlignedMemory.h"
#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "image/requests/KsTileToPixmapRequestBody.h"
#include "pixel/KsPixelSpans.h"
#include "raster/KsRectContents.h"

KsTileToQImageRequestBody::KsTileToQImageRequestBody() = default;

KsTileToQImageRequestBody::~KsTileToQImageRequestBody() = default;

void KsTileToQImageRequestBody::setTarget(KsWorkRequestBody* parent, uchar* bits, int bytesPerLine,
                                          const KsRect& rect, const KsColorTransform& transform)
{
    m_parent = parent;
    m_bits = bits;
    m_bytesPerLine = bytesPerLine;
    m_rect = rect;
    m_transform = transform;
}

bool KsTileToQImageRequestBody::equals(const KsWorkRequestBody& other) const
{
    (void)other;
    // Two tiles with the same row and column may belong to different images, so requests never
    // compare equal.
    return false;
}

uint32_t KsTileToQImageRequestBody::hash() const
{
    return ksImageTileHash(tag(), row(), column());
}

size_t KsTileToQImageRequestBody::scratchCapacity(size_t n)
{
    // Doubles from 16: 0 gives 16, 64 stays 64 and 300 gives 512.
    size_t capacity = 16;
    while (capacity < n)
        capacity *= 2;
    return capacity;
}

bool KsTileToQImageRequestBody::execute()
{
    if (cancelled() || !raster() || !m_bits)
        return true;
    const KsRefPtr<KsChunkyData> buffer = KsChunkyData::create(m_rect.width(), m_rect.height());
    KsRectContents contents;
    contents.level = level();
    contents.rect = m_rect;
    contents.edgeMode = 0;
    contents.fill = KsPixel(128.0f, 128.0f, 128.0f, 256.0f);
    {
        KsReadLocker locker(raster()->imageLock());
        raster()->calcChunkyInto(contents, buffer, calcStatus(), locker);
    }
    writeRows(*buffer);
    if (m_parent)
        m_parent->partCompleted();
    return true;
}

void KsTileToQImageRequestBody::writeRows(const KsChunkyData& pixels)
{
    const int32_t width = m_rect.width();
    // Three bytes a pixel: a row of 256 pixels needs 768 bytes and gets 1024. The one buffer
    // serves the rows in turn.
    ksAlignedFreeHolder scratch(ksAlignedMalloc(scratchCapacity(size_t(width) * 3)));
    if (!scratch.get())
        throw KsEx(QStringLiteral("KsTileToQImageRequestBody: no memory for a row of %1 pixels").arg(width));
    auto* rgb = static_cast<uint8_t*>(scratch.get());
    for (int32_t i = 0; i < m_rect.height(); ++i) {
        m_transform.transform(pixels.pixelAt(i, 0), rgb, width);
        // Widened before the multiplication: row 40000 at 160000 bytes a line lies at offset
        // 6400000000, beyond an int.
        auto* line = reinterpret_cast<uint32_t*>(m_bits + qsizetype(m_rect.top + i) * m_bytesPerLine);
        // The left edge counts 32-bit words here, so column 256 starts 1024 bytes into the line.
        ksRgb24ToArgb32(rgb, line + m_rect.left, width);
    }
}
