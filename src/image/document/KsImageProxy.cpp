/*
 * Implements counted handles to proxy data and the process-wide registry that lets equal paths
 * share it. Lookups and creations take the registry lock, add a reference while holding it and
 * wrap the pointer with Adopt, which does not count again. Copying a handle only raises the atomic
 * count. Releasing lowers it without the lock while other references remain; the last one goes
 * under the lock, where the entry is removed as well.
 */
#include "image/document/KsImageProxy.h"

#include "core/KsCriticalSection.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsPathUtils.h"
#include "image/document/KsImageProxyData.h"

#include <QHash>

#include <algorithm>

namespace {

// Runs during static initialisation, so the type name is known to Qt before a queued signal
// carries a handle.
[[maybe_unused]] const int g_proxyType = qRegisterMetaType<KsImageProxy>("KsImageProxy");

// Entries own no reference: a proxy is listed exactly while it is alive.
// The count of a listed proxy only drops from 1 to 0 under the lock, so a
// lookup under the lock never meets a proxy that is going. The registry is
// never destroyed, so handles held by other static objects can still be
// released while the process exits.
struct KsProxyRegistry
{
    KsCriticalSection lock;
    QMultiHash<QString, KsImageProxyData*> entries;
};

KsProxyRegistry& registry()
{
    // Created on first use, which C++ makes thread-safe, so static objects elsewhere may call in
    // before this file's own are initialised.
    static KsProxyRegistry* const instance = new KsProxyRegistry;
    return *instance;
}

// The caller must own a reference already, hold the registry lock, or have data no other thread
// can see; otherwise the count could reach 0 first.
void addReference(const KsImageProxyData* data)
{
    __atomic_add_fetch(&data->refCount, 1, __ATOMIC_ACQ_REL);
}

// Under the registry lock: the newest copy-0 proxy of the mode, or null.
KsImageProxyData* findCopyZero(KsProxyRegistry& reg, const QString& key, int32_t mode)
{
    // Entries with equal keys are adjacent in a QMultiHash, the latest inserted first, so the walk
    // ends where the key changes.
    for (auto it = reg.entries.constFind(key); it != reg.entries.cend() && it.key() == key; ++it) {
        if (it.value()->copyIndex() == 0 && it.value()->photoshopMode() == mode)
            return it.value();
    }
    return nullptr;
}

} // namespace

KsImageProxy::KsImageProxy(const KsImageProxy& other) : m_data(other.m_data)
{
    if (m_data)
        addReference(m_data);
}

KsImageProxy::~KsImageProxy()
{
    release(m_data);
}

KsImageProxy& KsImageProxy::operator=(const KsImageProxy& other)
{
    // The new reference is added before the old one is released, so self-assignment cannot bring
    // the count to 0.
    if (other.m_data)
        addReference(other.m_data);
    KsImageProxyData* old = m_data;
    m_data = other.m_data;
    release(old);
    return *this;
}

KsImageProxy& KsImageProxy::operator=(KsImageProxy&& other) noexcept
{
    // Without this test a self-move would clear m_data and then release the proxy the handle still
    // needs.
    if (this != &other) {
        KsImageProxyData* old = m_data;
        m_data = other.m_data;
        other.m_data = nullptr;
        release(old);
    }
    return *this;
}

void KsImageProxy::release(KsImageProxyData* data)
{
    if (!data)
        return;
    int32_t count = __atomic_load_n(&data->refCount, __ATOMIC_ACQUIRE);
    // A failed exchange reloads count and the loop tests it again. A count of 3 becomes 2 here
    // without the lock; a count of 1 is left to the locked part below.
    while (count > 1) {
        if (__atomic_compare_exchange_n(&data->refCount, &count, count - 1, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE))
            return;
    }
    // Possibly the last reference: decide under the registry lock, where
    // lookups add theirs.
    {
        KsProxyRegistry& reg = registry();
        KsCriticalSectionLocker hold(reg.lock);
        // A lookup may have added a reference since the count was read: 1 has then become 2, this
        // leaves 1, and the proxy stays listed.
        if (__atomic_sub_fetch(&data->refCount, 1, __ATOMIC_ACQ_REL) != 0)
            return;
        // Removal is by key and value, because other copies and modes can be listed under the same
        // path. The data of forOpenImage was never listed.
        if (data->isRegistered())
            reg.entries.remove(data->filePath(), data);
    }
    // The image reference goes outside the lock: an image's destruction
    // may take long.
    delete data;
}

int32_t KsImageProxy::photoshopMode() const
{
    return m_data ? m_data->photoshopMode() : 0;
}

QString KsImageProxy::filePath() const
{
    return m_data ? m_data->filePath() : QString();
}

KsImageRef KsImageProxy::image() const
{
    return m_data ? m_data->image() : KsImageRef();
}

void KsImageProxy::setImage(const KsImageRef& image) const
{
    if (m_data)
        m_data->setImage(image);
}

int32_t KsImageProxy::copyIndex() const
{
    return m_data ? m_data->copyIndex() : 0;
}

bool KsImageProxy::isBackgroundBusy() const
{
    return m_data && m_data->isBackgroundBusy();
}

void KsImageProxy::setBackgroundBusy(bool busy) const
{
    if (m_data)
        m_data->setBackgroundBusy(busy);
}

QString KsImageProxy::registryPath(const QString& path)
{
    return ksNativePath(path);
}

KsImageProxy KsImageProxy::forPath(const QString& path, int32_t mode)
{
    const QString key = registryPath(path);
    KsProxyRegistry& reg = registry();
    // Search and insertion share one lock, so two threads asking for the same path and mode cannot
    // each create a copy-0 proxy.
    KsCriticalSectionLocker hold(reg.lock);
    KsImageProxyData* data = findCopyZero(reg, key, mode);
    if (!data) {
        data = new KsImageProxyData(mode, key, 0, true);
        reg.entries.insert(key, data);
    }
    addReference(data);
    return KsImageProxy(data, Adopt());
}

KsImageProxy KsImageProxy::newCopy(const QString& path, int32_t mode)
{
    const QString key = registryPath(path);
    KsProxyRegistry& reg = registry();
    KsCriticalSectionLocker hold(reg.lock);
    // Copies of all modes count and gaps are not filled: with 0 and 2 alive the next index is 3.
    int32_t copy = 0;
    for (auto it = reg.entries.constFind(key); it != reg.entries.cend() && it.key() == key; ++it)
        copy = std::max(copy, it.value()->copyIndex() + 1);
    auto* data = new KsImageProxyData(mode, key, copy, true);
    reg.entries.insert(key, data);
    addReference(data);
    return KsImageProxy(data, Adopt());
}

KsImageProxy KsImageProxy::forOpening(const QString& path, int32_t mode)
{
    KsImageProxy proxy = forPath(path, mode);
    if (!proxy.image())
        return proxy;
    // Dropped before newCopy counts. If this was the last handle, the old proxy leaves the
    // registry and the new one gets index 0 when no others are listed; if it is still in use
    // elsewhere, the new index is at least 1.
    proxy = KsImageProxy();
    return newCopy(path, mode);
}

KsImageProxy KsImageProxy::forImage(const KsImageRef& image)
{
    if (!image)
        return KsImageProxy();
    const QString key = image->metadataRecord().output.path;
    KsProxyRegistry& reg = registry();
    KsCriticalSectionLocker hold(reg.lock);
    for (auto it = reg.entries.constFind(key); it != reg.entries.cend() && it.key() == key; ++it) {
        // Identity of the image decides; mode and copy index are not compared.
        if (it.value()->holdsImage(image.get())) {
            addReference(it.value());
            return KsImageProxy(it.value(), Adopt());
        }
    }
    return KsImageProxy();
}

KsImageProxy KsImageProxy::find(const QString& path, int32_t mode)
{
    const QString key = registryPath(path);
    KsProxyRegistry& reg = registry();
    KsCriticalSectionLocker hold(reg.lock);
    KsImageProxyData* data = findCopyZero(reg, key, mode);
    if (!data)
        return KsImageProxy();
    addReference(data);
    return KsImageProxy(data, Adopt());
}

QList<KsImageProxy> KsImageProxy::copiesOf(const QString& path, int32_t mode)
{
    const QString key = registryPath(path);
    QList<KsImageProxy> result;
    KsProxyRegistry& reg = registry();
    KsCriticalSectionLocker hold(reg.lock);
    for (auto it = reg.entries.constFind(key); it != reg.entries.cend() && it.key() == key; ++it) {
        if (it.value()->photoshopMode() == mode && it.value()->copyIndex() != 0) {
            addReference(it.value());
            // If append copies the handle, releasing the temporary finds a count above 1 and so
            // does not ask for the lock held here.
            result.append(KsImageProxy(it.value(), Adopt()));
        }
    }
    return result;
}

QList<KsImageProxy> KsImageProxy::openProxiesOf(const QString& path, int32_t mode)
{
    const QString key = registryPath(path);
    QList<KsImageProxy> result;
    KsProxyRegistry& reg = registry();
    KsCriticalSectionLocker hold(reg.lock);
    for (auto it = reg.entries.constFind(key); it != reg.entries.cend() && it.key() == key; ++it) {
        // A null argument asks whether the proxy has no image. Copy 0 is included here, unlike in
        // copiesOf.
        if (it.value()->photoshopMode() == mode && !it.value()->holdsImage(nullptr)) {
            addReference(it.value());
            result.append(KsImageProxy(it.value(), Adopt()));
        }
    }
    return result;
}

KsImageProxy KsImageProxy::forOpenImage(const KsImageRef& image)
{
    if (!image)
        return KsImageProxy();
    const KsOutputSettings& output = image->metadataRecord().output;
    // The false keeps the data unregistered, so release skips the registry entry. Each call makes
    // new data, so two handles made for one image compare unequal.
    auto* data = new KsImageProxyData(image->photoshopMode(), output.path, output.copyNumber, false);
    data->setImage(image);
    addReference(data);
    return KsImageProxy(data, Adopt());
}

uint qHash(const KsImageProxy& proxy, uint seed)
{
    // Hashes the pointer that operator== compares, so equal handles hash alike.
    return qHash(static_cast<const void*>(proxy.data()), seed);
}
