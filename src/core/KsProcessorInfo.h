#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// Feature bits of the processor, read once from CPUID. The VEX and EVEX
// encoded families (AVX, AVX2, FMA, F16C, AVX-512) count only when the
// operating system also saves the wider registers, so a flag that is set
// is always safe to act on.
struct KsCpuFeatures
{
    bool mmx = false;
    bool sse2 = false;
    bool sse3 = false;
    bool ssse3 = false;
    bool fma = false;
    bool sse41 = false;
    bool sse42 = false;
    bool f16c = false;
    bool rdrand = false;
    bool bmi1 = false;
    bool hle = false;
    bool avx2 = false;
    bool bmi2 = false;
    bool rtm = false;
    bool avx512f = false;
    bool avx512pf = false;
    bool avx512er = false;
    bool avx512cd = false;
    bool avx = false;
};

// What detection found. Written only by ksDetectCpu, which runs during
// static initialisation (or on the first question, whichever comes
// first); read-only afterwards.
struct KsProcessorInfo
{
    uint32_t physicalCores = 1;
    uint32_t logicalProcessors = 1;
    KsCpuFeatures features;
    uint32_t simdAlignment = 16;
    uint32_t vectorWidth = 4;
};

// Counts the physical cores and logical processors the process may run on
// (its affinity mask, as taskset or a container's cpuset sets it): both
// start as the system's number of online processors, or the mask's size
// when smaller; when the sysfs topology can be read, each distinct set of
// core siblings among the allowed processors is one physical core and each
// allowed processor with a topology is one logical processor. Every count
// of worker threads derives from these.
void ksCountProcessors(uint32_t& physicalCores, uint32_t& logicalProcessors);

// The processor numbers of the calling thread's affinity mask, ascending;
// empty when the mask cannot be read.
std::vector<int> ksAllowedProcessors();

// The same counting over a given cpu folder (normally
// /sys/devices/system/cpu), over the processors of `allowed` (ascending;
// empty: all of them), with a given fallback count.
void ksCountProcessorsIn(const QString& cpuFolder, const std::vector<int>& allowed, uint32_t fallback,
                         uint32_t& physicalCores, uint32_t& logicalProcessors);

// Reads the feature bits of CPUID leaves 1 and 7 and the operating
// system's register state (XGETBV).
KsCpuFeatures ksReadCpuFeatures();

// 32 when AVX or AVX2 is there, else 16.
uint32_t ksSimdAlignmentFor(const KsCpuFeatures& features);

// The whole detection. Runs once; later calls do nothing.
void ksDetectCpu();

// The detected facts; detection runs first when it has not yet run.
const KsProcessorInfo& ksProcessorInfo();
inline const KsCpuFeatures& ksCpuFeatures() { return ksProcessorInfo().features; }
inline uint32_t ksSimdAlignment() { return ksProcessorInfo().simdAlignment; }
inline uint32_t ksVectorWidth() { return ksProcessorInfo().vectorWidth; }

// The flags of the start-up log line, each as "+NAME ", in the order
// SSE2, SSE3, SSSE3, SSE4.1, SSE4.2, AVX ("+AVX1 "), AVX2, AVX512F, F16C,
// FMA, BMI1, BMI2; flags that are not set are left out.
QString ksCpuFeatureText(const KsCpuFeatures& features);
