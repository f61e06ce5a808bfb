#pragma once

#include <cstddef>

// Committed read/write virtual memory for large fixed areas. Null on
// failure, or a KsEx naming the size and the system's reason when
// throwOnFailure is set.
void* ksVirtualAlloc(size_t size, bool throwOnFailure);

// Releases a ksVirtualAlloc area; null is ignored. A pointer that is not
// a ksVirtualAlloc area, or a failed release, throws
// "Unable to free memory: %1" with the system's text.
void ksVirtualFree(void* p);
