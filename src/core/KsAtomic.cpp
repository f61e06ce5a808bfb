/*
 * Implements the counters with the compiler's __atomic builtins, which work on plain integers in
 * place, so the callers' fields need not be std::atomic.
 */
#include "core/KsAtomic.h"

#include <atomic>

namespace {

// The result comes from the same atomic step as the addition, so callers can act on it without
// reading again: when two threads each decrement a count of 2, one gets 1 and the other 0.
template <typename T>
T addFetch(T* value, T delta)
{
    return __atomic_add_fetch(value, delta, __ATOMIC_SEQ_CST);
}

} // namespace

int32_t ksAtomicIncrement(int32_t* value) { return addFetch<int32_t>(value, 1); }
uint32_t ksAtomicIncrement(uint32_t* value) { return addFetch<uint32_t>(value, 1u); }
int32_t ksAtomicDecrement(int32_t* value) { return addFetch<int32_t>(value, -1); }
// Subtracts 1 because an unsigned delta cannot be -1; a count of 0 wraps to 4294967295.
uint32_t ksAtomicDecrement(uint32_t* value) { return __atomic_sub_fetch(value, 1u, __ATOMIC_SEQ_CST); }
int64_t ksAtomicIncrement64(int64_t* value) { return addFetch<int64_t>(value, 1); }
uint64_t ksAtomicIncrement64(uint64_t* value) { return addFetch<uint64_t>(value, 1u); }
int64_t ksAtomicDecrement64(int64_t* value) { return addFetch<int64_t>(value, -1); }
uint64_t ksAtomicDecrement64(uint64_t* value) { return __atomic_sub_fetch(value, uint64_t(1), __ATOMIC_SEQ_CST); }

bool ksAtomicCompareExchange(int32_t* value, int32_t expected, int32_t desired)
{
    // On a mismatch the builtin writes the value it found into expected, which is this function's
    // own copy, so a caller must read the value again before it retries. The false picks the
    // strong form, which does not fail while the values are equal.
    return __atomic_compare_exchange_n(value, &expected, desired, false,
                                       __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

bool ksAtomicCompareExchangePointer(void** value, void* expected, void* desired)
{
    return __atomic_compare_exchange_n(value, &expected, desired, false,
                                       __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

void ksMemoryBarrier()
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer does not model fences; a sequentially consistent
    // read-modify-write of one shared word orders the barriers for it too.
    static std::atomic<int> word{0};
    word.fetch_add(0, std::memory_order_seq_cst);
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}
