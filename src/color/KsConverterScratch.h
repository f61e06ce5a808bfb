#pragma once

#include <cstddef>

// Scratch floats for one converter call, at the SIMD alignment and with
// three alignment units of slack so that a 16-byte load of the last
// pixel's samples stays inside. The buffer belongs to the calling thread
// and lives on the heap (some callers run on threads with small stacks);
// it grows to the longest run the thread has converted and is reused by
// the next call on that thread. Throws KsEx when memory runs out.
float* ksConverterScratch(size_t floats);
