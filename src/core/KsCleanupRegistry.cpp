/*
 * Keeps two lists of raw pointers under one lock and empties each from the back, deleting as it
 * goes. Registering hands over ownership, so an object must be listed once and not be deleted
 * elsewhere. Both public passes run through deletePass, which collects failures and throws after
 * the list is empty.
 */
#include "core/KsCleanupRegistry.h"

#include "core/KsCleanupBase.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsEx.h"

#include <QObject>

namespace {

// Created before main by static initialisation, never destroyed.
[[maybe_unused]] KsCleanupRegistry& g_registry = KsCleanupRegistry::instance();

} // namespace

KsCleanupRegistry& KsCleanupRegistry::instance()
{
    static KsCleanupRegistry* registry = new KsCleanupRegistry;
    return *registry;
}

void KsCleanupRegistry::registerObject(QObject* object)
{
    KsCriticalSectionLocker locker(m_lock);
    m_objects.push_back(object);
}

void KsCleanupRegistry::registerCleanup(KsCleanupBase* object)
{
    KsCriticalSectionLocker locker(m_lock);
    m_cleanups.push_back(object);
}

template <typename T>
void KsCleanupRegistry::deletePass(std::vector<T*>& list)
{
    QString firstError;
    bool failed = false;
    {
        // Held across the destructors: one that registers another object re-enters the lock on
        // this thread, while other threads wait until the pass ends.
        KsCriticalSectionLocker locker(m_lock);
        while (!list.empty()) {
            T* object = list.back();
            // Removed before the delete, since the destructor may push to this same list; the loop
            // then takes the new object next.
            list.pop_back();
            if (!object)
                continue;
            try {
                delete object;
            } catch (const KsEx& ex) {
                // Only the first message is kept: if destructors fail with "a" and then "b", the
                // KsEx carries "a".
                if (!failed)
                    firstError = ex.message();
                failed = true;
            } catch (const std::exception& ex) {
                if (!failed)
                    firstError = QString::fromLocal8Bit(ex.what());
                failed = true;
            } catch (...) {
                if (!failed)
                    firstError = QStringLiteral("Unknown cause.");
                failed = true;
            }
        }
    }
    // Thrown outside the block above, so the lock has been left by then.
    if (failed)
        throw KsEx(firstError);
}

void KsCleanupRegistry::deleteRegisteredObjects()
{
    deletePass(m_objects);
}

void KsCleanupRegistry::deleteRegisteredCleanups()
{
    deletePass(m_cleanups);
}

int KsCleanupRegistry::objectCount()
{
    KsCriticalSectionLocker locker(m_lock);
    return static_cast<int>(m_objects.size());
}

int KsCleanupRegistry::cleanupCount()
{
    KsCriticalSectionLocker locker(m_lock);
    return static_cast<int>(m_cleanups.size());
}
