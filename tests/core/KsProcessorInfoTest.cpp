/*
 * Checks processor counts and SIMD properties from several sides. The real machine is compared
 * with lscpu, limited to the processors this process may run on. Made-up topology folders in a
 * temporary directory check the counting rule itself, with a mask and a fallback count passed in.
 * One test narrows the affinity mask of its own thread, counts, and puts the mask back. The last
 * two tests cover the alignment and the text derived from the feature flags.
 */
#include "core/KsProcessorInfo.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <sched.h>

namespace {

// Writes one processor's sibling list in the sysfs layout, cpuN/topology/core_cpus_list. An ASSERT
// that fails in here leaves only this helper; the calling test goes on and fails at its counts.
void writeTopology(const QString& root, int cpu, const QByteArray& siblings)
{
    const QString dir = QStringLiteral("%1/cpu%2/topology").arg(root).arg(cpu);
    ASSERT_TRUE(QDir().mkpath(dir));
    QFile file(dir + QStringLiteral("/core_cpus_list"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(siblings + "\n");
}

} // namespace

TEST(KsProcessorInfo, CountsMatchLscpu)
{
    if (QStandardPaths::findExecutable(QStringLiteral("lscpu")).isEmpty())
        GTEST_SKIP() << "lscpu is not installed";
    QProcess lscpu;
    lscpu.start(QStringLiteral("lscpu"), {QStringLiteral("-p=CPU,CORE,SOCKET,ONLINE")});
    ASSERT_TRUE(lscpu.waitForFinished(10000));
    // Only the processors this process may run on count.
    const std::vector<int> allowed = ksAllowedProcessors();
    ASSERT_FALSE(allowed.empty());
    // Keyed by socket and core, so threads of one core collapse: CPUs 0 and 2 both listed as core
    // 0 of socket 0 add one "0:0" here but two to logical.
    QSet<QString> cores;
    uint32_t logical = 0;
    for (const QByteArray& line : lscpu.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        // Skips lscpu's header lines and the empty piece after the last newline. The size test has
        // to come before fields[3] is read.
        if (line.startsWith('#') || fields.size() < 4 || fields[3] != "Y")
            continue;
        // The binary search relies on ksAllowedProcessors() returning its numbers in ascending
        // order.
        if (!std::binary_search(allowed.begin(), allowed.end(), fields[0].toInt()))
            continue;
        cores.insert(QString::fromLatin1(fields[2] + ":" + fields[1]));
        ++logical;
    }
    ASSERT_GT(logical, 0u);
    EXPECT_EQ(ksProcessorInfo().physicalCores, uint32_t(cores.size()));
    EXPECT_EQ(ksProcessorInfo().logicalProcessors, logical);
}

TEST(KsProcessorInfo, SiblingThreadsShareOneCore)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Siblings carry the same list, so the five processors name three distinct lists: "0,2", "1,3"
    // and "4".
    writeTopology(root.path(), 0, "0,2");
    writeTopology(root.path(), 1, "1,3");
    writeTopology(root.path(), 2, "0,2");
    writeTopology(root.path(), 3, "1,3");
    writeTopology(root.path(), 4, "4");
    QDir().mkpath(root.path() + QStringLiteral("/cpufreq"));  // not a cpu
    QDir().mkpath(root.path() + QStringLiteral("/cpu5"));     // offline: no topology
    uint32_t physical = 0, logical = 0;
    // An empty mask leaves no processor out. The fallback count 9 differs from both expected
    // results, so using it by mistake would show.
    ksCountProcessorsIn(root.path(), {}, 9, physical, logical);
    EXPECT_EQ(physical, 3u);
    EXPECT_EQ(logical, 5u);
    // An affinity mask of 0, 2 and 4: two cores, one with both siblings.
    ksCountProcessorsIn(root.path(), {0, 2, 4}, 9, physical, logical);
    EXPECT_EQ(physical, 2u);
    EXPECT_EQ(logical, 3u);
    // Processors of the mask without a topology fall back.
    ksCountProcessorsIn(root.path(), {5}, 1, physical, logical);
    EXPECT_EQ(physical, 1u);
    EXPECT_EQ(logical, 1u);
}

// Under a mask of one processor (as `taskset -c N` gives a process) the
// counts, and with them every worker count, are one.
TEST(KsProcessorInfo, ReducedAffinityMaskCountsOneProcessor)
{
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(0, sched_getaffinity(0, sizeof(original), &original));
    const std::vector<int> allowed = ksAllowedProcessors();
    ASSERT_FALSE(allowed.empty());
    ASSERT_EQ(size_t(CPU_COUNT(&original)), allowed.size());
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(allowed.back(), &one);
    // Pid 0 means the calling thread, so the count has to run on this thread. No ASSERT stands
    // between this call and the one that restores the mask, so the test can't leave early with the
    // mask still reduced.
    ASSERT_EQ(0, sched_setaffinity(0, sizeof(one), &one));
    uint32_t physical = 0, logical = 0;
    ksCountProcessors(physical, logical);
    const std::vector<int> reduced = ksAllowedProcessors();
    ASSERT_EQ(0, sched_setaffinity(0, sizeof(original), &original));
    EXPECT_EQ(physical, 1u);
    EXPECT_EQ(logical, 1u);
    EXPECT_EQ(reduced, std::vector<int>{allowed.back()});
}

TEST(KsProcessorInfo, WithoutTopologyBothCountsAreTheSystemCount)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    uint32_t physical = 0, logical = 0;
    ksCountProcessorsIn(root.path() + QStringLiteral("/missing"), {}, 6, physical, logical);
    EXPECT_EQ(physical, 6u);
    EXPECT_EQ(logical, 6u);
}

TEST(KsProcessorInfo, AlignmentFollowsAvxFlags)
{
    KsCpuFeatures plain;
    plain.sse2 = true;
    KsCpuFeatures avx = plain;
    avx.avx = true;
    KsCpuFeatures avx2 = plain;
    avx2.avx2 = true;
    EXPECT_EQ(ksSimdAlignmentFor(plain), 16u);
    EXPECT_EQ(ksSimdAlignmentFor(avx), 32u);
    EXPECT_EQ(ksSimdAlignmentFor(avx2), 32u);

    const KsProcessorInfo& info = ksProcessorInfo();
    EXPECT_EQ(info.simdAlignment, ksSimdAlignmentFor(info.features));
    // The width is the number of 4-byte values in one aligned block: 16 / 4 = 4 without AVX, 32 /
    // 4 = 8 with it.
    EXPECT_EQ(info.vectorWidth, info.simdAlignment / 4);
    EXPECT_TRUE(info.features.sse2) << "every x86-64 processor has SSE2";
}

TEST(KsProcessorInfo, FeatureTextListsSetFlagsInOrder)
{
    KsCpuFeatures f;
    EXPECT_EQ(ksCpuFeatureText(f), QString());
    // The flags are set in another order than the text lists them, so the order must come from the
    // function. Each name is followed by a space, the last one too.
    f.bmi2 = true;
    f.avx = true;
    f.sse2 = true;
    f.avx512cd = true;  // detected, never shown
    EXPECT_EQ(ksCpuFeatureText(f), QStringLiteral("+SSE2 +AVX1 +BMI2 "));
}
