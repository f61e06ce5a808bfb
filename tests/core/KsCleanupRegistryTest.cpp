/*
 * Checks the order in which a registry deletes what was handed to it, and how a pass copes with
 * late registrations and a throwing destructor. The test objects add their names to g_deleted as
 * they die, so the tests read the deletion order from that list. The fixture empties the list
 * before each test and brings a registry of its own.
 */
#include "core/KsCleanupBase.h"
#include "core/KsCleanupRegistry.h"
#include "core/KsEx.h"

#include <QObject>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_deleted;

class NamedObject : public QObject
{
public:
    explicit NamedObject(std::string name) : m_name(std::move(name)) {}
    ~NamedObject() override { g_deleted.push_back(m_name); }

private:
    std::string m_name;
};

class NamedCleanup : public KsCleanupBase
{
public:
    NamedCleanup(std::string name, KsCleanupRegistry* registerOnDelete = nullptr)
        : m_name(std::move(name)), m_registry(registerOnDelete) {}
    ~NamedCleanup() override
    {
        g_deleted.push_back(m_name);
        // The name is recorded first, so a "-late" entry follows its maker's. The late cleanup
        // gets no registry, which ends the chain after one step.
        if (m_registry)
            m_registry->registerCleanup(new NamedCleanup(m_name + "-late"));
    }

private:
    std::string m_name;
    KsCleanupRegistry* m_registry;
};

class ThrowingCleanup : public KsCleanupBase
{
public:
    // An exception that leaves a noexcept destructor ends the process through std::terminate;
    // noexcept(false) lets this one reach the code that deletes the cleanup.
    ~ThrowingCleanup() noexcept(false) override { throw KsEx("cannot close"); }
};

class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { g_deleted.clear(); }
    KsCleanupRegistry registry;
};

} // namespace

TEST_F(RegistryTest, ObjectsGoLastFirstAndBeforeCleanups)
{
    registry.registerObject(new NamedObject("A"));
    registry.registerCleanup(new NamedCleanup("pool"));
    registry.registerObject(new NamedObject("B"));
    registry.registerObject(nullptr);
    registry.registerObject(new NamedObject("C"));
    registry.deleteRegisteredObjects();
    EXPECT_EQ((std::vector<std::string>{"C", "B", "A"}), g_deleted);
    // The pass over the objects leaves "pool" registered, so cleanups can still serve objects
    // while these are being deleted.
    EXPECT_EQ(1, registry.cleanupCount());
    registry.deleteRegisteredObjects();
    EXPECT_EQ(3u, g_deleted.size()) << "a second pass deletes nothing";
    registry.deleteRegisteredCleanups();
    EXPECT_EQ("pool", g_deleted.back());
}

TEST_F(RegistryTest, ObjectRegisteredDuringThePassIsDeletedInIt)
{
    registry.registerCleanup(new NamedCleanup("first"));
    registry.registerCleanup(new NamedCleanup("second", &registry));
    registry.deleteRegisteredCleanups();
    // "second" is the newest and goes first; its destructor registers "second-late", which is then
    // the newest and goes before "first".
    EXPECT_EQ((std::vector<std::string>{"second", "second-late", "first"}), g_deleted);
    EXPECT_EQ(0, registry.cleanupCount());
}

TEST_F(RegistryTest, ThrowingDestructorDoesNotStopThePass)
{
    registry.registerCleanup(new NamedCleanup("first"));
    registry.registerCleanup(new ThrowingCleanup);
    registry.registerCleanup(new NamedCleanup("last"));
    try {
        registry.deleteRegisteredCleanups();
        FAIL() << "the failure must be reported";
    } catch (const KsEx& ex) {
        EXPECT_EQ(QStringLiteral("cannot close"), ex.message());
    }
    // "first" is deleted after the throw, so the exception is held back until the pass has emptied
    // the registry.
    EXPECT_EQ((std::vector<std::string>{"last", "first"}), g_deleted);
    EXPECT_EQ(0, registry.cleanupCount());
}

TEST(KsCleanupRegistry, ProcessWideInstanceIsStable)
{
    EXPECT_EQ(&KsCleanupRegistry::instance(), &KsCleanupRegistry::instance());
}
