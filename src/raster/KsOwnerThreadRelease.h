#pragma once

class KsRefCountBase;
class QObject;

// Drops one reference of a counted QObject. A reference that is not the
// last one is dropped at once; the last one is dropped at once only on the
// thread the object lives on, and is otherwise handed to that thread's
// event loop. Rasters and images take their image's write lock when they
// die, so their last reference must never go on a pool thread that may
// still hold the same lock for reading.
void ksReleaseOnOwnerThread(const KsRefCountBase* object, const QObject* owner);
