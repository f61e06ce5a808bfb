#include "raster/KsTilePrefetchRequestBody.h"

#include "core/KsHashStep.h"

KsTilePrefetchRequestBody::KsTilePrefetchRequestBody() = default;

KsTilePrefetchRequestBody::~KsTilePrefetchRequestBody() = default;

bool KsTilePrefetchRequestBody::equals(const KsWorkRequestBody& other) const
{
    (void)other;
    return false;
}

uint32_t KsTilePrefetchRequestBody::hash() const
{
    // The family number is given before the queue looks the request up; the
    // generation only afterwards, so it must not enter the hash.
    return ksHashCombine(uint32_t(tag()), ksHashCombine(uint32_t(row()), ksHashStep(uint32_t(column()))));
}

void KsTilePrefetchRequestBody::expand(KsWorkRequestList& prerequisites)
{
    (void)prerequisites;
}

bool KsTilePrefetchRequestBody::execute()
{
    if (!computeTile(m_consumers.get()))
        return false;
    if (m_parent)
        m_parent->partCompleted();
    return true;
}
