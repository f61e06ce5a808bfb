// The sanitizer settings every fuzz target starts with, so that a run with
// no options of its own sees the known leaks of installed libraries as
// known. The leak suppressions are those of lsan.supp, compiled in.
// LibRaw's Kodak loader leaks inside libjpeg, which is built without frame
// pointers: the fast unwinder stops in libjpeg and never reaches the
// LibRaw frame that the suppression names, so allocations are unwound
// with the full unwinder, up to as many frames as the suppression needs.
// ASAN_OPTIONS and LSAN_OPTIONS still override these.
#include "FuzzLeakSuppressions.h"

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0:malloc_context_size=12";
}

extern "C" const char* __lsan_default_suppressions()
{
    return kKsFuzzLeakSuppressions;
}
