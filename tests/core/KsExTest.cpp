#include "core/KsAtomic.h"
#include "core/KsEx.h"
#include "core/KsFastSqrt.h"
#include "core/KsRefCountBase.h"
#include "core/KsRefPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

class DerivedEx : public KsEx
{
public:
    explicit DerivedEx(const QString& m) : KsEx(m), code(10054) {}
    int code;
};

struct Counted : KsRefCountBase
{
    explicit Counted(std::atomic<int>* deletions) : deletions(deletions) {}
    ~Counted() override { ++*deletions; }
    std::atomic<int>* deletions;
};

} // namespace

TEST(KsEx, DefaultIsEmpty)
{
    KsEx ex;
    EXPECT_TRUE(ex.message().isEmpty());
    EXPECT_STREQ("", ex.what());
}

TEST(KsEx, NonLatin1CharactersSurviveInMessageOnly)
{
    const QString text = QString::fromUtf8("Fehler \xC3\xA4 \xE2\x82\xAC");
    KsEx ex(text);
    EXPECT_EQ(text, ex.message());
    EXPECT_STREQ("Fehler \xE4 ?", ex.what());
    KsEx copy(ex);
    EXPECT_EQ(text, copy.message());
}

TEST(KsEx, CStringAndDerivedCaughtAsBase)
{
    KsEx fromC("Unexpected end of file");
    EXPECT_EQ(QStringLiteral("Unexpected end of file"), fromC.message());
    try {
        throw DerivedEx(QStringLiteral("Connection reset"));
    } catch (const KsEx& ex) {
        EXPECT_EQ(QStringLiteral("Connection reset"), ex.message());
    }
}

TEST(KsAtomic, CountersAndCompareExchange)
{
    int32_t v = 5;
    EXPECT_EQ(6, ksAtomicIncrement(&v));
    EXPECT_EQ(5, ksAtomicDecrement(&v));
    EXPECT_FALSE(ksAtomicCompareExchange(&v, 4, 9));
    EXPECT_EQ(5, v);
    EXPECT_TRUE(ksAtomicCompareExchange(&v, 5, 9));
    EXPECT_EQ(9, v);
    uint64_t w = 0;
    EXPECT_EQ(uint64_t(0), ksAtomicDecrement64(&++w));
    int dummy = 0;
    void* p = nullptr;
    EXPECT_TRUE(ksAtomicCompareExchangePointer(&p, nullptr, &dummy));
    EXPECT_FALSE(ksAtomicCompareExchangePointer(&p, nullptr, nullptr));
    EXPECT_EQ(&dummy, p);
}

TEST(KsRefPtr, AssignmentResetSwapAndSelfAssignment)
{
    std::atomic<int> deletions{0};
    KsRefPtr<Counted> a(new Counted(&deletions));
    EXPECT_EQ(1, a->currentRefCount());
    KsRefPtr<Counted> b = a;
    EXPECT_EQ(2, a->currentRefCount());
    // Through a reference, so that the compiler lets the self-assignment be.
    const KsRefPtr<Counted>& self = a;
    a = self;
    EXPECT_EQ(2, a->currentRefCount());
    KsRefPtr<Counted> c(new Counted(&deletions));
    b.swap(c);
    EXPECT_EQ(1, b->currentRefCount());
    EXPECT_EQ(2, c->currentRefCount());
    c.reset();
    EXPECT_EQ(0, deletions.load());
    b.reset();
    EXPECT_EQ(1, deletions.load());
    a.reset();
    EXPECT_EQ(2, deletions.load());
    b.reset();
    EXPECT_EQ(2, deletions.load());
}

TEST(KsRefPtr, ConcurrentReleaseDeletesOnce)
{
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> deletions{0};
        KsRefPtr<Counted>* first = new KsRefPtr<Counted>(new Counted(&deletions));
        KsRefPtr<Counted>* second = new KsRefPtr<Counted>(*first);
        std::thread t1([&] { delete first; });
        std::thread t2([&] { delete second; });
        t1.join();
        t2.join();
        ASSERT_EQ(1, deletions.load());
    }
}

TEST(KsFastSqrt, ValuesNegativeAndNaN)
{
    for (float x : {1.0f, 2.0f, 256.0f, 1e-6f, 12345.678f, 3e30f})
        EXPECT_NEAR(std::sqrt(x), ksFastSqrt(x), std::sqrt(x) * 2e-6f) << x;
    EXPECT_EQ(0.0f, ksFastSqrt(0.0f));
    EXPECT_EQ(0.0f, ksFastSqrt(-4.0f));
    EXPECT_TRUE(std::isnan(ksFastSqrt(std::nanf(""))));
}
