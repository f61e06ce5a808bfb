#include "bridge/protocol/KsbTransactionRegistry.h"

#include "bridge/protocol/KsbTransactionCatalogue.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {

using Registry = std::map<uint32_t, KsbTransaction*>;

// The fill holds the first for its whole run, so that a second caller
// waits until every form is in; each change holds the second.
std::mutex g_initMutex;
std::mutex g_changeMutex;
std::atomic<Registry*> g_registry{nullptr};
bool g_filled = false;

Registry* registryForChange()
{
    Registry* registry = g_registry.load();
    if (!registry) {
        registry = new Registry;
        g_registry.store(registry);
    }
    return registry;
}

} // namespace

void ksbRegisterTransaction(uint32_t id, KsbTransaction* prototype)
{
    std::lock_guard<std::mutex> lock(g_changeMutex);
    Registry* registry = registryForChange();
    if (!registry->emplace(id, prototype).second)
        delete prototype;
}

KsbTranPtr ksbCreateTransaction(uint32_t id, const KsbTransaction* header, const ksb::TransArg* argument)
{
    KsbTranPtr handle;
    const Registry* registry = g_registry.load();
    if (!registry)
        return handle;
    const auto found = registry->find(id);
    if (found == registry->end())
        return handle;
    handle = found->second->clone(id, argument);
    if (header && handle.transaction())
        handle.transaction()->setErrCode(header->errCode());
    return handle;
}

void ksbInitTransactions()
{
    std::lock_guard<std::mutex> fill(g_initMutex);
    if (g_filled)
        return;
    ksbRegisterSessionTransactions();
    ksbRegisterPsTransactions();
    g_filled = true;
}

void ksbFreeTransactions()
{
    std::lock_guard<std::mutex> fill(g_initMutex);
    std::lock_guard<std::mutex> lock(g_changeMutex);
    Registry* registry = g_registry.exchange(nullptr);
    g_filled = false;
    if (!registry)
        return;
    for (auto& entry : *registry)
        delete entry.second;
    delete registry;
}

QList<uint32_t> ksbRegisteredTransactionIds()
{
    QList<uint32_t> ids;
    if (const Registry* registry = g_registry.load()) {
        for (const auto& entry : *registry)
            ids << entry.first;
    }
    return ids;
}

KsbTranPtr ksbReceiveTransaction(KsByteStream& stream, const ksb::TransArg* argument)
{
    KsbTransaction header;
    header.read(stream, false);
    KsbTranPtr handle = ksbCreateTransaction(uint32_t(header.tid()), &header, argument);
    if (KsbTransaction* transaction = handle.transaction())
        transaction->read(stream, true);
    return handle;
}
