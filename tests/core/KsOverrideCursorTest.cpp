#include "core/KsOverrideCursor.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

TEST(KsOverrideCursor, NestedHoldersAndReleaseLeaveNoOverrideBehind)
{
    // The GUI application stays for the life of the test program: the
    // offscreen platform leaves its screen objects behind when one is
    // destroyed, which the leak checker of sanitizer builds would report.
    static int argc = 1;
    static char name[] = "test_core";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = QCoreApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)app;
    ASSERT_NE(nullptr, qobject_cast<QGuiApplication*>(QCoreApplication::instance()));
    ASSERT_EQ(nullptr, QGuiApplication::overrideCursor());
    {
        KsOverrideCursor wait;
        EXPECT_TRUE(wait.isActive());
        EXPECT_EQ(Qt::WaitCursor, QGuiApplication::overrideCursor()->shape());
        {
            KsOverrideCursor busy{QCursor(Qt::BusyCursor)};
            EXPECT_EQ(Qt::BusyCursor, QGuiApplication::overrideCursor()->shape());
            busy.release();
            EXPECT_FALSE(busy.isActive());
            EXPECT_EQ(Qt::WaitCursor, QGuiApplication::overrideCursor()->shape()) << "release restores the outer one";
        } // the released holder restores nothing more
        EXPECT_EQ(Qt::WaitCursor, QGuiApplication::overrideCursor()->shape());
        KsOverrideCursor inner{QCursor(Qt::CrossCursor)};
    }
    EXPECT_EQ(nullptr, QGuiApplication::overrideCursor());
}
