#pragma once

#include <cstdint>

// The processor probe run when a plug-in library is loaded: the core
// runtime's detection, whose SIMD alignment the byte streams use. The
// alignment is 32 bytes when AVX is usable (the processor reports it and
// the operating system saves its registers) or AVX2 is there, else 16.
uint32_t ksbDetectCpu();
