#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

// Waits until what the screen shows has stopped changing: three grabs in a
// row, each after the posted events have been handled, are the same. The
// screen programs take their pictures then, instead of after a fixed time,
// so that late layouts, paints and rendered tiles are in them. False when
// the screen still changes at the limit.
inline bool ksWaitForStillScreen(int limitMs = 20000)
{
    QImage last;
    int same = 0;
    return QTest::qWaitFor(
        [&] {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            const QImage now = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            same = !now.isNull() && now == last ? same + 1 : 0;
            last = now;
            return same >= 2;
        },
        limitMs);
}
