#include "core/KsRefCountBase.h"
#include "raster/KsOwnerThreadRelease.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A counted object living on the thread that made it; records the thread
// it dies on.
class OwnedObject : public QObject, public KsRefCountBase
{
public:
    explicit OwnedObject(std::atomic<int>& deaths, std::atomic<int>& elsewhere) : m_deaths(deaths), m_elsewhere(elsewhere) {}
    ~OwnedObject() override
    {
        if (QThread::currentThread() != thread())
            ++m_elsewhere;
        ++m_deaths;
    }

private:
    std::atomic<int>& m_deaths;
    std::atomic<int>& m_elsewhere;
};

} // namespace

// Last references dropped on several other threads at once reach the
// owner's thread; references that are not the last go at once.
TEST(KsOwnerThreadRelease, LastReferencesFromOtherThreadsDieOnTheOwnersThread)
{
    ASSERT_TRUE(QCoreApplication::instance());
    std::atomic<int> deaths{0}, elsewhere{0};
    const int kThreads = 4, kEach = 50;
    std::vector<OwnedObject*> objects;
    for (int i = 0; i < kThreads * kEach; ++i) {
        objects.push_back(new OwnedObject(deaths, elsewhere));
        objects.back()->addRef();
        objects.back()->addRef();
    }
    // The owner drops one reference of each: not the last, so at once.
    for (OwnedObject* object : objects)
        ksReleaseOnOwnerThread(object, object);
    EXPECT_EQ(deaths.load(), 0);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                OwnedObject* object = objects[size_t(t * kEach + i)];
                ksReleaseOnOwnerThread(object, object);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(deaths.load(), 0) << "nothing dies before the owner's event loop runs";
    for (int i = 0; i < 100 && deaths.load() < kThreads * kEach; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(deaths.load(), kThreads * kEach);
    EXPECT_EQ(elsewhere.load(), 0);
}
