#include "core/KsOverrideCursor.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <memory>

TEST(KsOverrideCursor, NestedHoldersAndReleaseLeaveNoOverrideBehind)
{
    std::unique_ptr<QGuiApplication> app;
    static int argc = 1;
    static char name[] = "test_core";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        app = std::make_unique<QGuiApplication>(argc, argv);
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
