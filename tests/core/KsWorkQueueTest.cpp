/*
 * Checks the order, merging, expansion, cancelling and error reporting of a work queue by building
 * small graphs of keyed requests and serving them step by step on one thread. A test creates
 * requests, sets their keys and prerequisites, submits them and calls drain(), which runs whatever
 * is ready until nothing is left. Each run leaves its trace in the shared execution log, in the
 * counters of the requests and in the lists that the queue's signals fill. Priorities and
 * prerequisites must be set before submitting, since the expected orders are exact. Calls made
 * from inside a request's work stand in for events that arrive while it executes.
 */
#include "core/KsCriticalSection.h"
#include "core/KsEx.h"
#include "core/KsWorkRequestFilter.h"

#include "WorkTestRequest.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// A queue attached to a pool without threads, served by drain() on the
// test's own thread; signals arrive directly.
class WorkQueueTest : public ::testing::Test
{
protected:
    WorkQueueTest()
    {
        pool.addQueue(&queue);
        QObject::connect(&queue, &KsWorkQueue::requestCompleted,
                         [this](KsWorkRequestBase rq) { completed.push_back(rq); });
        QObject::connect(&queue, &KsWorkQueue::exceptionRaised,
                         [this](QString msg) { errors.push_back(msg); });
    }

    // The extra handle kept here owns a reference until the fixture goes, so the raw pointer stays
    // valid for counter checks after the queue has let the request go.
    TestRequest* make(int key)
    {
        auto* rq = new TestRequest(key, &log);
        handles.push_back(KsWorkRequestBase(rq));
        return rq;
    }
    void submit(TestRequest* rq) { queue.submit(KsWorkRequestBase(rq)); }
    int drain() { return drainPool(pool); }
    std::vector<int> completedKeys() const
    {
        std::vector<int> keys;
        for (const KsWorkRequestBase& rq : completed)
            keys.push_back(keyOf(rq));
        return keys;
    }

    // Members are destroyed in reverse order, so the queue goes before the pool it was added to.
    KsWorkPool pool;
    KsWorkQueue queue{QStringLiteral("Test")};
    ExecutionLog log;
    // Grows over all cases of a table test and is not cleared between them, so no request of an
    // earlier case is freed and its address reused.
    KsWorkRequestList handles;
    KsWorkRequestList completed;
    std::vector<QString> errors;
};

using Keys = std::vector<int>;

} // namespace

TEST(KsWorkRequestBody, RunsBeforeOrdersByPriorityDepthSubPriorityThenAddress)
{
    struct Case { int priority; unsigned depth; int sub; bool before; };
    // Each case compares a request with these keys against one with
    // priority 0, depth 1, sub-priority 0.
    const Case cases[] = {
        {-1, 5, 9, true},  // lower priority value wins over everything else
        {1, 0, -9, false}, // higher priority runs after, whatever the rest
        {0, 0, 9, true},   // submitted work runs before expanded work
        {0, 2, -9, false},
        {0, 1, -1, true},  // then sub-priority
        {0, 1, 1, false},
    };
    // Depth 1 leaves room on both sides: a case with depth 0 must win even with sub-priority 9,
    // and one with depth 2 must lose even with -9.
    TestRequest reference(0);
    reference.setDepth(1);
    for (const Case& c : cases) {
        TestRequest rq(1);
        rq.setPriority(c.priority);
        rq.setDepth(c.depth);
        rq.setSubPriorityValue(c.sub);
        EXPECT_EQ(c.before, rq.runsBefore(reference)) << c.priority << "/" << c.depth << "/" << c.sub;
        // Asking in the other direction shows that exactly one of the two comes first, which a
        // sorted container needs from its ordering.
        EXPECT_EQ(!c.before, reference.runsBefore(rq));
    }
    // Both have key 1 and default ordering values, so only the address is left to tell them apart.
    // Which of the two locals lies lower is up to the compiler, hence the comparison with the
    // addresses themselves.
    TestRequest a(1), b(1);
    EXPECT_FALSE(a.runsBefore(a));
    EXPECT_NE(a.runsBefore(b), b.runsBefore(a));
    EXPECT_EQ(&a < &b, a.runsBefore(b)) << "equal keys fall back to the address";
}

TEST(KsWorkRequestBase, IsARegisteredMetatypeThatKeepsItsBodyAlive)
{
    EXPECT_NE(QMetaType::UnknownType, QMetaType::type("KsWorkRequestBase"));
    auto* body = new TestRequest(3);
    QVariant carried;
    {
        // The inner scope ends this handle's life, so the count of 1 below can come only from the
        // variant, and body is still valid to ask.
        const KsWorkRequestBase rq(body);
        carried = QVariant::fromValue(rq);
    }
    EXPECT_EQ(1, body->currentRefCount()) << "the variant holds the only reference";
    EXPECT_EQ(3, keyOf(carried.value<KsWorkRequestBase>()));
}

TEST_F(WorkQueueTest, ServesInPriorityThenSubPriorityOrder)
{
    // Submitted in exactly the reverse of the expected order. Key 4 leads with priority -1, keys 3
    // and 2 share priority 0 and are split by sub-priorities -5 and 5, and key 1 comes last with
    // priority 1.
    const int keys[] = {1, 2, 3, 4};
    const int priorities[] = {1, 0, 0, -1};
    const int subs[] = {0, 5, -5, 0};
    for (int i = 0; i < 4; ++i) {
        TestRequest* rq = make(keys[i]);
        rq->setPriority(priorities[i]);
        rq->setSubPriorityValue(subs[i]);
        submit(rq);
    }
    drain();
    EXPECT_EQ((Keys{4, 3, 2, 1}), log.keys());
}

TEST_F(WorkQueueTest, DuplicatesMergeOnlyWithSameKindTagAndContent)
{
    // Kind and tag are set on the second request only; the first keeps its defaults. The first row
    // merges because -1 matches those defaults, and each other row changes one property.
    struct Case { const char* what; int kind; int tag; int key; int runs; };
    const Case cases[] = {
        {"equal work", -1, -1, 1, 1},
        {"other tag", -1, 7, 1, 2},
        {"other kind", 11, -1, 1, 2},
        {"other content", -1, -1, 2, 2},
    };
    for (const Case& c : cases) {
        // The queue and both records are shared by all cases, so leftovers would be counted in the
        // next one.
        log.clear();
        completed.clear();
        TestRequest* first = make(1);
        TestRequest* second = make(c.key);
        second->setKind(c.kind);
        second->setTag(c.tag);
        submit(first);
        submit(second);
        drain();
        EXPECT_EQ(c.runs, static_cast<int>(log.keys().size())) << c.what;
        ASSERT_EQ(static_cast<size_t>(c.runs), completed.size()) << c.what;
        const bool firstReported = std::find(completed.begin(), completed.end(), KsWorkRequestBase(first)) != completed.end();
        EXPECT_TRUE(firstReported) << c.what << ": the first one stands for both";
    }
}

TEST_F(WorkQueueTest, EqualRequestSubmittedWhileTheFirstExecutesRunsAgain)
{
    TestRequest* first = make(1);
    TestRequest* second = make(1);
    // By the time this work runs, first has left the pending requests, so second finds nothing to
    // merge into although both have key 1. Merging with work already under way could hand back a
    // result from before the new submission.
    first->setWork([&] {
        submit(second);
        return true;
    });
    submit(first);
    drain();
    EXPECT_EQ(1, first->executions());
    EXPECT_EQ(1, second->executions());
    EXPECT_EQ((Keys{1, 1}), completedKeys());
}

// Both dependants have depth 0 and so are expanded before any depth 1 prerequisite runs, which
// lets pAgain meet p while p is still pending. Finishing p frees r2, whose depth 0 puts it ahead
// of x; r1 follows once x is done. That gives 1, 20, 2, 10.
TEST_F(WorkQueueTest, SharedPrerequisiteRunsOnceBeforeBothDependants)
{
    TestRequest* r1 = make(10);
    TestRequest* r2 = make(20);
    TestRequest* p = make(1);
    TestRequest* pAgain = make(1);
    TestRequest* x = make(2);
    r1->addPrerequisite(p);
    r1->addPrerequisite(x);
    r2->addPrerequisite(pAgain);
    r1->setPriority(3);
    r2->setPriority(3);
    r2->setSubPriorityValue(1); // r1 expands first
    x->setSubPriorityValue(1);  // p runs before x
    submit(r1);
    submit(r2);
    drain();

    EXPECT_EQ(1, p->executions());
    EXPECT_EQ(0, pAgain->executions()) << "merged into the pending equal request";
    EXPECT_EQ((Keys{1, 20, 2, 10}), log.keys()) << "r2 runs once p is done; r1 also waits for x";
    EXPECT_EQ((Keys{20, 10}), completedKeys()) << "prerequisites are never reported";
    EXPECT_EQ(1u, p->depth());
    EXPECT_EQ(3, p->priority()) << "inherited from the request it was expanded from";
    EXPECT_TRUE(queue.isIdle());
}

// The prerequisites have equal keys and get tags 1 and 2 from their dependants at expansion.
// Merging must therefore compare tags after they are inherited, or p2 would be dropped in favour
// of p1.
TEST_F(WorkQueueTest, SubRequestsThatDifferOnlyInInheritedTagAreNotMerged)
{
    TestRequest* r1 = make(10);
    TestRequest* r2 = make(20);
    TestRequest* p1 = make(1);
    TestRequest* p2 = make(1);
    r1->setTag(1);
    r2->setTag(2);
    r1->addPrerequisite(p1);
    r2->addPrerequisite(p2);
    submit(r1);
    submit(r2);
    drain();
    EXPECT_EQ(1, p1->executions());
    EXPECT_EQ(1, p2->executions());
    EXPECT_EQ(2, p2->tag());
}

// A request that a client submitted runs even when another request it
// was merged into as a prerequisite is cancelled; an expansion's own
// sub-request that nothing needs any more is cancelled.
TEST_F(WorkQueueTest, CancelSparesPrerequisitesThatAClientSubmitted)
{
    // Says whether and when the client submits own, which equals the prerequisite sub and so
    // merges with it.
    enum class Client { None, SubmittedBefore, SubmittedAfter };
    struct Case { const char* what; Client client; bool prerequisiteRuns; };
    const Case cases[] = {
        {"only the expansion wants it", Client::None, false},
        {"client submitted it before the expansion", Client::SubmittedBefore, true},
        {"client submitted it after the expansion", Client::SubmittedAfter, true},
    };
    for (const Case& c : cases) {
        log.clear();
        completed.clear();
        TestRequest* r = make(10);
        TestRequest* sub = make(1);
        TestRequest* own = make(1);
        TestRequest* blocker = make(2);
        r->addPrerequisite(sub);
        r->addPrerequisite(blocker);
        r->setPriority(-1); // expanded before the client's own request runs
        blocker->setSubPriorityValue(-1); // runs before the shared prerequisite
        if (c.client == Client::SubmittedBefore)
            submit(own);
        submit(r);
        // The cancel happens while blocker executes, when r is already expanded and the shared
        // prerequisite is still pending. In the last case own is submitted just before, so it
        // joins sub before r is withdrawn.
        blocker->setWork([&] {
            if (c.client == Client::SubmittedAfter)
                submit(own);
            queue.cancel(KsWorkRequestBase(r));
            return true;
        });
        drain();
        // Merging leaves one of the equal pair to do the work, and which one depends on the case,
        // so the executions are added up. The log is never empty here because blocker has run.
        const bool ran = !log.keys().empty() && (sub->executions() + own->executions()) == 1;
        EXPECT_EQ(c.prerequisiteRuns, ran) << c.what;
        EXPECT_EQ(0, r->executions()) << c.what;
        EXPECT_EQ(1, r->cancels()) << c.what;
        // Key 1 is reported once a client has asked for it, even if it began as a prerequisite;
        // blocker's key 2 never is.
        EXPECT_EQ(c.prerequisiteRuns ? Keys{1} : Keys{}, completedKeys()) << c.what;
        EXPECT_TRUE(queue.isIdle()) << c.what;
    }
}

TEST_F(WorkQueueTest, FailureCancelsEveryDependantAndSparesSharedPrerequisites)
{
    // top waits for mid, mid for leaf and key 4; other waits for otherMid,
    // otherMid for key 4 too. leaf fails before key 4 runs.
    TestRequest* top = make(1);
    TestRequest* mid = make(2);
    TestRequest* leaf = make(3);
    TestRequest* shared = make(4);
    TestRequest* sharedAgain = make(4);
    TestRequest* other = make(5);
    TestRequest* otherMid = make(6);
    top->addPrerequisite(mid);
    mid->addPrerequisite(leaf);
    mid->addPrerequisite(shared);
    other->addPrerequisite(otherMid);
    otherMid->addPrerequisite(sharedAgain);
    // leaf and key 4 both sit at depth 2 with the same priority, so without this their addresses
    // would decide which runs first.
    leaf->setSubPriorityValue(-1);
    leaf->setWork([] { return false; });
    submit(top);
    submit(other);
    drain();

    EXPECT_EQ(0, top->executions());
    EXPECT_EQ(0, mid->executions());
    EXPECT_EQ(1, top->cancels());
    EXPECT_EQ(1, mid->cancels());
    EXPECT_EQ(1, leaf->cancels()) << "a request that did not do its work is cancelled once";
    // top and other differ only in address as far as ordering goes, so either may expand first and
    // either copy of key 4 may be the one that survives.
    EXPECT_EQ(1, shared->executions() + sharedAgain->executions()) << "still needed by otherMid";
    EXPECT_EQ(0, shared->cancels() + sharedAgain->cancels());
    // Key 3 appears although leaf failed, because a request logs itself before its work returns
    // false.
    EXPECT_EQ((Keys{3, 4, 6, 5}), log.keys());
    EXPECT_EQ((Keys{5}), completedKeys());
}

TEST_F(WorkQueueTest, CancelAllWithNewGenerationDuringExecutionDiscardsTheResult)
{
    TestRequest* running = make(1);
    TestRequest* pending = make(2);
    running->setPriority(-1);
    // Execution cannot be taken back, so running still counts one execution, but its success
    // arrives in an outdated generation and is not reported. The pending request is dropped
    // without running.
    running->setWork([&] {
        queue.cancelAll(true);
        return true;
    });
    submit(running);
    submit(pending);
    drain();
    EXPECT_EQ(1, running->executions());
    EXPECT_EQ(0, pending->executions());
    EXPECT_TRUE(completed.empty());
    EXPECT_EQ(nullptr, running->queue());

    // Has the same key as the discarded request, which shows that the old run neither absorbs it
    // nor stands in for its result. It carries generation 1 after the single cancelAll(true).
    TestRequest* later = make(1);
    submit(later);
    EXPECT_EQ(1u, later->generation());
    drain();
    EXPECT_EQ((Keys{1}), completedKeys());
    EXPECT_EQ(KsWorkRequestBase(later), completed.front());
}

TEST_F(WorkQueueTest, ExceptionsBecomeExceptionRaisedAndCancelDependants)
{
    struct Case { const char* what; std::function<void()> fail; bool inExpand; QString message; };
    const Case cases[] = {
        {"KsEx from execute", [] { throw KsEx("Tile 3: read failed"); }, false, "Tile 3: read failed"},
        {"other exception from execute", [] { throw std::runtime_error("x"); }, false, "Unspecified error"},
        {"non-exception from execute", [] { throw 42; }, false, "Unspecified error"},
        {"KsEx from expand", [] { throw KsEx("No source"); }, true, "No source"},
    };
    for (const Case& c : cases) {
        errors.clear();
        completed.clear();
        TestRequest* dependant = make(1);
        TestRequest* failing = make(2);
        dependant->addPrerequisite(failing);
        if (c.inExpand)
            failing->setExpandFailure(c.fail);
        else
            failing->setWork([&c]() -> bool { c.fail(); return true; });
        submit(dependant);
        drain();
        // Must stop the test on a mismatch, since front() on an empty list is undefined.
        ASSERT_EQ(1u, errors.size()) << c.what;
        EXPECT_EQ(c.message, errors.front()) << c.what;
        EXPECT_EQ(c.inExpand ? 0 : 1, failing->executions()) << c.what;
        EXPECT_EQ(0, dependant->executions()) << c.what;
        EXPECT_EQ(1, dependant->cancels()) << c.what;
        EXPECT_TRUE(completed.empty()) << c.what;
        EXPECT_TRUE(queue.isIdle()) << c.what;
    }
}

// No other thread serves this pool, so a wait that included pending work would never return.
TEST_F(WorkQueueTest, WaitForIdleWithOnlyPendingWorkReturnsAtOnce)
{
    submit(make(1));
    queue.waitForIdle();
    EXPECT_FALSE(queue.isIdle()) << "pending work is not waited for";
    drain();
    EXPECT_TRUE(queue.isIdle());
}

TEST_F(WorkQueueTest, DetachedQueueDropsSubmissions)
{
    KsWorkQueue detached(QStringLiteral("Detached"));
    TestRequest* rq = make(1);
    detached.submit(KsWorkRequestBase(rq));
    EXPECT_TRUE(detached.isIdle());
    EXPECT_EQ(nullptr, rq->queue());
    EXPECT_EQ(0, rq->cancels());
    // The one reference left is the fixture's own in handles.
    EXPECT_EQ(1, rq->currentRefCount()) << "the queue keeps no reference";
}

namespace {

// Rejects odd keys and reverses the order of the others.
class OddKeyFilter : public KsWorkRequestFilter
{
public:
    // Changes the request as well as judging it: the sub-priority becomes the negated key, so key
    // 6 gets -6 and runs before key 2 with -2. The cast requires that the queue holds nothing but
    // TestRequest bodies.
    bool rejects(const KsWorkRequestBase& rq) override
    {
        auto* request = static_cast<TestRequest*>(rq.body());
        request->setSubPriorityValue(-request->key());
        return request->key() % 2 != 0;
    }
};

} // namespace

TEST_F(WorkQueueTest, FilterDropsRejectedWorkAndReSortsTheRest)
{
    for (int key = 1; key <= 6; ++key)
        submit(make(key));
    OddKeyFilter filter;
    // Keys 1 to 6 are already pending, so this call has to cancel 1, 3 and 5 and put 2, 4 and 6 in
    // their new order.
    queue.setFilter(&filter, true);
    TestRequest* rejectedLater = make(7);
    submit(rejectedLater);
    drain();
    EXPECT_EQ((Keys{6, 4, 2}), log.keys());
    for (const KsWorkRequestBase& rq : handles) {
        const int key = keyOf(rq);
        // Key 7 is odd too but was turned away on submission. It never became pending, so it gets
        // no cancel notice.
        const int expectedCancels = key % 2 != 0 && key != 7 ? 1 : 0;
        EXPECT_EQ(expectedCancels, static_cast<TestRequest*>(rq.body())->cancels()) << key;
    }
    EXPECT_EQ(0, rejectedLater->executions()) << "a submission the filter rejects is dropped";
    // The filter is a local and the queue belongs to the fixture, so the queue must let go of it
    // before the test body ends.
    queue.setFilter(nullptr, false);
}

TEST_F(WorkQueueTest, ProgressIsReportedOnlyForLiveRequests)
{
    std::vector<int> reported;
    QObject::connect(&queue, &KsWorkQueue::progress,
                     [&](int percent, KsWorkRequestBase) { reported.push_back(percent); });
    TestRequest* rq = make(1);
    rq->setWork([&] {
        rq->queue()->reportProgress(50, KsWorkRequestBase(rq));
        return true;
    });
    submit(rq);
    drain();
    TestRequest* cancelled = make(2);
    submit(cancelled);
    queue.cancel(KsWorkRequestBase(cancelled));
    // The request was withdrawn before it ran, so its 10 percent must not arrive and only the 50
    // from the executing request remains.
    queue.reportProgress(10, KsWorkRequestBase(cancelled));
    EXPECT_EQ((std::vector<int>{50}), reported);
}
