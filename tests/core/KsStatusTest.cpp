/*
 * Checks the status reporting pair. KsStatusScope calls begin when it is built and end when it is
 * destroyed, and passes messages and progress on to the status it was given. KsStatusWatcher turns
 * these calls into signals, which the second test collects as text in order of arrival.
 */
#include "core/KsStatusScope.h"
#include "core/KsStatusWatcher.h"

#include <QStringList>
#include <gtest/gtest.h>

TEST(KsStatusScope, NullStatusDoesNothing)
{
    // Without a status the scope accepts the same calls and never reports a cancellation.
    KsStatusScope scope(nullptr, 0, 10, true);
    scope.showMessage("x");
    scope.showProgress(3, "y");
    EXPECT_FALSE(scope.isCancelled());
}

TEST(KsStatusWatcher, SignalOrderAndCancellation)
{
    KsStatusWatcher watcher;
    QStringList seen;
    QObject::connect(&watcher, &KsStatusWatcher::onBegin, [&](int a, int b, bool c) {
        seen << QStringLiteral("begin %1 %2 %3").arg(a).arg(b).arg(c);
    });
    QObject::connect(&watcher, &KsStatusWatcher::onSetRange, [&](int a, int b) {
        seen << QStringLiteral("range %1 %2").arg(a).arg(b);
    });
    QObject::connect(&watcher, &KsStatusWatcher::onShowMessage, [&](const QString& m) { seen << "msg " + m; });
    QObject::connect(&watcher, &KsStatusWatcher::onShowProgress, [&](int v, const QString& m) {
        seen << QStringLiteral("progress %1 %2").arg(v).arg(m);
    });
    QObject::connect(&watcher, &KsStatusWatcher::onEnd, [&] { seen << "end"; });
    {
        KsStatusScope scope(&watcher, 0, 100, true);
        watcher.setRange(0, 50);
        scope.showMessage("Loading");
        scope.showProgress(25, "half");
        // Cancelling only sets a flag: no entry for it appears in the list below, and end still
        // follows when the scope closes.
        watcher.cancel();
        EXPECT_TRUE(scope.isCancelled());
        EXPECT_TRUE(watcher.isCancelled());
    }
    EXPECT_EQ((QStringList{"begin 0 100 1", "range 0 50", "msg Loading", "progress 25 half", "end"}), seen);
    EXPECT_TRUE(watcher.isCancelled()) << "until the next begin";
    // The flag outlives the scope, so a caller can still ask afterwards; a new begin clears it.
    watcher.begin(0, 1, false);
    EXPECT_FALSE(watcher.isCancelled());
}
