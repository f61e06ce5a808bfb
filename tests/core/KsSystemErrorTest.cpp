/*
 * Checks the text for the last system error and the test for the GUI thread, which is the thread
 * the application object belongs to.
 */
#include "core/KsSystemError.h"
#include "core/KsThreadIdentity.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <thread>

TEST(KsSystemError, TextOfAFailedOpen)
{
    const int fd = ::open("/nonexistent/sorvane-missing-file", O_RDONLY);
    ASSERT_EQ(-1, fd);
    // Reads the errno left by open(), so no other system call may come between the two.
    EXPECT_EQ(ksErrorText(ENOENT), ksLastErrorText());
    EXPECT_FALSE(ksLastErrorText().isEmpty());
}

TEST(KsThreadIdentity, GuiThreadIsTheApplicationsThread)
{
    // Run alone the test makes the application object itself; after other
    // tests of the same process it uses theirs.
    int argc = 1;
    // QCoreApplication keeps referring to argc and argv, so they are declared before app and
    // outlive it.
    char name[] = "test";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        EXPECT_FALSE(ksIsGuiThread()) << "no application object yet";
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    ksSetThreadName("GUI", -1);
    EXPECT_TRUE(ksIsGuiThread());
    // Starts as true, so the check passes only if the worker really stored false.
    bool onWorker = true;
    std::thread worker([&] { onWorker = ksIsGuiThread(); });
    worker.join();
    EXPECT_FALSE(onWorker);
}
