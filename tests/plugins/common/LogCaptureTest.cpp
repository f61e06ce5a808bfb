#include "PluginTestSupport.h"

#include <QDebug>

#include <atomic>
#include <thread>

// The tests read the captured log while connection threads write to it;
// under the thread checker this shows that the two are ordered.
TEST(LogCaptureTest, ReadingWhileAnotherThreadLogsIsOrdered)
{
    LogCapture log;
    std::atomic<bool> stop{false};
    std::thread logger([&stop] {
        for (int i = 0; i < 2000 && !stop; ++i)
            qDebug().noquote() << "line" << i;
    });
    for (int i = 0; i < 2000; ++i)
        (void)log.contains(QStringLiteral("line 1999"));
    stop = true;
    logger.join();
    EXPECT_TRUE(log.contains(QStringLiteral("line")));
}
