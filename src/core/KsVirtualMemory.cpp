/*
 * Maps private anonymous pages, which the system hands out zero-filled, and records each area's
 * length by its start address. ksVirtualFree takes only that start address and looks the length up
 * again. One mutex guards the table, so areas may be freed on another thread than the one that
 * allocated them.
 */
#include "core/KsVirtualMemory.h"

#include "core/KsEx.h"
#include "core/KsSystemError.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <sys/mman.h>

namespace {

// munmap needs the length; the areas are few and large, so a table
// beside them is cheaper than a header page in front of each.
std::mutex& areaLock()
{
    static std::mutex lock;
    return lock;
}

std::map<void*, size_t>& areas()
{
    // Never deleted, so areas can still be freed while static objects are being destroyed.
    static std::map<void*, size_t>* table = new std::map<void*, size_t>;
    return *table;
}

} // namespace

void* ksVirtualAlloc(size_t size, bool throwOnFailure)
{
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        if (!throwOnFailure)
            return nullptr;
        // Read before the message is built, since later calls could change errno.
        const QString reason = ksLastErrorText();
        throw KsEx(QStringLiteral("Virtual memory request for %1 bytes failed: %2")
                       .arg(qulonglong(size))
                       .arg(reason));
    }
    std::lock_guard<std::mutex> locker(areaLock());
    areas()[p] = size;
    return p;
}

void ksVirtualFree(void* p)
{
    if (!p)
        return;
    size_t size = 0;
    {
        // The entry goes before the unmapping: once unmapped, the address may be given to another
        // thread, whose new entry a late erase would remove.
        std::lock_guard<std::mutex> locker(areaLock());
        auto it = areas().find(p);
        // A second free of the same area also ends here.
        if (it == areas().end())
            throw KsEx(QStringLiteral("Unable to free memory: %1").arg(ksErrorText(EINVAL)));
        size = it->second;
        areas().erase(it);
    }
    if (munmap(p, size) != 0)
        throw KsEx(QStringLiteral("Unable to free memory: %1").arg(ksLastErrorText()));
}
