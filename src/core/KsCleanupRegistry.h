#pragma once

#include "core/KsCriticalSection.h"

#include <vector>

class KsCleanupBase;
class QObject;

// Collects the process-wide services and deletes them at quit, last
// registered first: first the QObjects, later the other objects.
class KsCleanupRegistry
{
public:
    KsCleanupRegistry() = default;
    KsCleanupRegistry(const KsCleanupRegistry&) = delete;
    KsCleanupRegistry& operator=(const KsCleanupRegistry&) = delete;

    // The process-wide registry; it lives as long as the process.
    static KsCleanupRegistry& instance();
    static void addObject(QObject* object) { instance().registerObject(object); }
    static void add(KsCleanupBase* object) { instance().registerCleanup(object); }
    static void deleteObjects() { instance().deleteRegisteredObjects(); }
    static void deleteAll() { instance().deleteRegisteredCleanups(); }

    void registerObject(QObject* object);
    void registerCleanup(KsCleanupBase* object);

    // Each pass deletes every object, also those registered by a
    // destructor during the pass. A destructor that throws does not stop
    // the pass; the first failure is thrown as a KsEx once the pass ends.
    void deleteRegisteredObjects();
    void deleteRegisteredCleanups();

    int objectCount();
    int cleanupCount();

private:
    template <typename T>
    void deletePass(std::vector<T*>& list);

    KsCriticalSection m_lock;
    std::vector<QObject*> m_objects;
    std::vector<KsCleanupBase*> m_cleanups;
};
