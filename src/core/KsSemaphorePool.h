#pragma once

#include "core/KsPool.h"

class QSemaphore;

// The process-wide pool of semaphores (0 permits when created) that flag
// conditions borrow while threads wait. Never deleted.
KsPool<QSemaphore>& ksSemaphorePool();
