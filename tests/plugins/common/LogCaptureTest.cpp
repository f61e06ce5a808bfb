#include "PluginTestSupport.h"

#include <QDebug>

#include <atomic>
#include <thread>

// The tests read the captured log while connection threads write to it;
// under the thread checker this shows that the two are ordered.
TEST(LogCaptureTest, ReadingWhileAnotherThreadLogsIsOrdered)
{
    LogCapture log;
    std::atomic<bool> done{false};
    std::thread logger([&done] {
        for (int i = 0; i < 500; ++i)
            qDebug().noquote() << "line" << i;
        done = true;
    });
    while (!done)
        (void)log.contains(QStringLiteral("line 499"));
    logger.join();
    EXPECT_EQ(log.lines().size(), 500);
    EXPECT_TRUE(log.contains(QStringLiteral("line 499")));
}
