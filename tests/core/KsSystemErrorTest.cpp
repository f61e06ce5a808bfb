#include "core/KsSystemError.h"
#include "core/KsThreadIdentity.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>

TEST(KsSystemError, TextOfAFailedOpen)
{
    const int fd = ::open("/nonexistent/sorvane-missing-file", O_RDONLY);
    ASSERT_EQ(-1, fd);
    EXPECT_EQ(ksErrorText(ENOENT), ksLastErrorText());
    EXPECT_FALSE(ksLastErrorText().isEmpty());
}

TEST(KsThreadIdentity, GuiThreadIsTheApplicationsThread)
{
    EXPECT_FALSE(ksIsGuiThread()) << "no application object yet";
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ksSetThreadName("GUI", -1);
    EXPECT_TRUE(ksIsGuiThread());
    bool onWorker = true;
    std::thread worker([&] { onWorker = ksIsGuiThread(); });
    worker.join();
    EXPECT_FALSE(onWorker);
}
