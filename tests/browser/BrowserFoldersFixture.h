#pragma once

// The browser manager and its folder lists over a temporary folder tree,
// with the settings kept in a temporary folder and an event loop for the
// queued reactions.

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

class BrowserFoldersFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the folder below the temporary root and returns its native path.
    QString makeFolder(const QString& relative) const;
    // Lets the queued slots run.
    static void turnEventLoop();

    QTemporaryDir m_temp;
    QString m_root;
};
