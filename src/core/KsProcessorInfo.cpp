/*
 * Finds out how many cores and processors the process may use and which instruction sets it can
 * run, and keeps the answer in g_info. ksDetectCpu fills it once: the counts come from the
 * affinity mask and the sysfs topology, the features from CPUID and XGETBV, and the alignment and
 * width from the features. A static object triggers this at start-up, and ksProcessorInfo does so
 * for a caller that comes earlier.
 */
#include "core/KsProcessorInfo.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cpuid.h>
#include <mutex>
#include <sched.h>
#include <unistd.h>

namespace {

// Both have constant initialisers, so they are ready before dynamic initialisation begins and an
// early answer is not overwritten later.
KsProcessorInfo g_info;
std::once_flag g_detectOnce;

bool bit(uint32_t reg, int n)
{
    return (reg >> n) & 1u;
}

// An unreadable file and a blank one both give an empty array, which the caller takes as absent.
QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(4096).trimmed();
}

// The register state the operating system saves, from XGETBV 0.
uint64_t osRegisterState()
{
    uint32_t eax = 0, edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (uint64_t(edx) << 32) | eax;
}

// Runs inside call_once, so nothing called here may ask ksDetectCpu or ksProcessorInfo: that would
// enter the same flag again and block. The features must come before the alignment, which depends
// on them; 32 gives a width of 8, 16 a width of 4.
void detect()
{
    ksCountProcessors(g_info.physicalCores, g_info.logicalProcessors);
    g_info.features = ksReadCpuFeatures();
    g_info.simdAlignment = ksSimdAlignmentFor(g_info.features);
    g_info.vectorWidth = g_info.simdAlignment / 4;
}

// Detection belongs to static initialisation; the first question from
// another initialiser gets the same answer through the once flag.
struct KsCpuDetector
{
    KsCpuDetector() { ksDetectCpu(); }
} g_detector;

} // namespace

// With cpu0 to cpu3 and the sibling lists 0-1, 0-1, 2-3, 2-3, the set keeps two texts: 2 cores and
// 4 processors. If only processor 0 is allowed, the result is 1 and 1.
void ksCountProcessorsIn(const QString& cpuFolder, const std::vector<int>& allowed, uint32_t fallback,
                         uint32_t& physicalCores, uint32_t& logicalProcessors)
{
    physicalCores = fallback;
    logicalProcessors = fallback;
    QDir dir(cpuFolder);
    const QStringList names = dir.entryList({QStringLiteral("cpu*")}, QDir::Dirs);
    QSet<QByteArray> cores;
    uint32_t logical = 0;
    for (const QString& name : names) {
        bool isNumber = false;
        const int cpu = name.midRef(3).toInt(&isNumber);
        // Skips folders such as cpufreq and cpuidle.
        if (!isNumber)
            continue;
        if (!allowed.empty() && !std::binary_search(allowed.begin(), allowed.end(), cpu))
            continue;
        const QString topology = dir.filePath(name) + QStringLiteral("/topology/");
        QByteArray siblings = readSmallFile(topology + QStringLiteral("core_cpus_list"));
        // Older kernels offer the list only under this name.
        if (siblings.isEmpty())
            siblings = readSmallFile(topology + QStringLiteral("thread_siblings_list"));
        if (siblings.isEmpty())
            continue;  // offline, or no topology exposed
        cores.insert(siblings);
        ++logical;
    }
    if (logical == 0)
        return;
    physicalCores = uint32_t(cores.size());
    logicalProcessors = logical;
}

std::vector<int> ksAllowedProcessors()
{
    // The mask may be wider than cpu_set_t on very large machines: grow
    // the set until the system accepts its size.
    for (int size = CPU_SETSIZE; size <= (1 << 16); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set)
            return {};
        const size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        if (sched_getaffinity(0, bytes, set) == 0) {
            std::vector<int> cpus;
            // Scanning upwards gives the ascending order that the binary search in
            // ksCountProcessorsIn relies on.
            for (int cpu = 0; cpu < size; ++cpu)
                if (CPU_ISSET_S(cpu, bytes, set))
                    cpus.push_back(cpu);
            CPU_FREE(set);
            return cpus;
        }
        CPU_FREE(set);
        // EINVAL means the set is too small for the kernel's mask; a larger one would not cure
        // other errors.
        if (errno != EINVAL)
            return {};
    }
    return {};
}

void ksCountProcessors(uint32_t& physicalCores, uint32_t& logicalProcessors)
{
    const std::vector<int> allowed = ksAllowedProcessors();
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, which becomes 1 here. With 8 online and 4 allowed, the fallback
    // is 4.
    uint32_t fallback = online > 0 ? uint32_t(online) : 1u;
    if (!allowed.empty())
        fallback = std::min(fallback, uint32_t(allowed.size()));
    ksCountProcessorsIn(QStringLiteral("/sys/devices/system/cpu"), allowed, fallback,
                        physicalCores, logicalProcessors);
}

KsCpuFeatures ksReadCpuFeatures()
{
    KsCpuFeatures f;
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx))
        return f;
    // A leaf above this one may return unrelated data, so the reads below check it first.
    const uint32_t highestLeaf = eax;
    bool osAvx = false;
    bool osAvx512 = false;
    if (highestLeaf >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        f.mmx = bit(edx, 23);
        f.sse2 = bit(edx, 26);
        f.sse3 = bit(ecx, 0);
        f.ssse3 = bit(ecx, 9);
        f.sse41 = bit(ecx, 19);
        f.sse42 = bit(ecx, 20);
        f.rdrand = bit(ecx, 30);
        // OSXSAVE (bit 27) says XGETBV may be used; the XMM and YMM state
        // bits (1 and 2) say the system saves the wider registers.
        if (bit(ecx, 27)) {
            const uint64_t state = osRegisterState();
            osAvx = (state & 0x6) == 0x6;
            // 0xE0 covers the three AVX-512 state bits, 5 to 7. A state of 0x7 allows AVX only,
            // 0xE7 allows both.
            osAvx512 = osAvx && (state & 0xE0) == 0xE0;
        }
        f.avx = osAvx && bit(ecx, 28);
        f.fma = osAvx && bit(ecx, 12);
        f.f16c = osAvx && bit(ecx, 29);
    }
    if (highestLeaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        f.bmi1 = bit(ebx, 3);
        f.hle = bit(ebx, 4);
        f.avx2 = osAvx && bit(ebx, 5);
        f.bmi2 = bit(ebx, 8);
        f.rtm = bit(ebx, 11);
        f.avx512f = osAvx512 && bit(ebx, 16);
        f.avx512pf = osAvx512 && bit(ebx, 26);
        f.avx512er = osAvx512 && bit(ebx, 27);
        f.avx512cd = osAvx512 && bit(ebx, 28);
    }
    return f;
}

// AVX-512 does not raise the value above 32.
uint32_t ksSimdAlignmentFor(const KsCpuFeatures& features)
{
    return (features.avx || features.avx2) ? 32u : 16u;
}

void ksDetectCpu()
{
    std::call_once(g_detectOnce, detect);
}

const KsProcessorInfo& ksProcessorInfo()
{
    ksDetectCpu();
    return g_info;
}

QString ksCpuFeatureText(const KsCpuFeatures& f)
{
    const struct { bool set; const char* text; } flags[] = {
        {f.sse2, "+SSE2 "},       {f.sse3, "+SSE3 "},   {f.ssse3, "+SSSE3 "},
        {f.sse41, "+SSE4.1 "},    {f.sse42, "+SSE4.2 "}, {f.avx, "+AVX1 "},
        {f.avx2, "+AVX2 "},       {f.avx512f, "+AVX512F "}, {f.f16c, "+F16C "},
        {f.fma, "+FMA "},         {f.bmi1, "+BMI1 "},   {f.bmi2, "+BMI2 "},
    };
    QString text;
    for (const auto& flag : flags) {
        if (flag.set)
            text += QLatin1String(flag.text);
    }
    return text;
}
