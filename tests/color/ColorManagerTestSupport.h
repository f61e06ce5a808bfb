#pragma once

#include "core/KsMessageLog.h"
#include "color/KsColorManager.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

// ICC bytes of a small matrix-shaper profile with the given description;
// deviceClass is the four-letter class written into the header ("mntr"
// display, "scnr" input, ...).
QByteArray rgbProfileBytes(const QString& description, const char* deviceClass = "mntr");
QByteArray grayProfileBytes(const QString& description);
void writeFile(const QString& path, const QByteArray& bytes);
// Sets a file's or folder's modification time.
void setModified(const QString& path, const QDateTime& time);
// The message of the KsEx that the call throws.
QString exceptionMessage(const std::function<void()>& call);
// What loading the file as a profile throws.
QString loadError(const QString& path);

// The log holds this record.
bool logged(KsMessageLog::Kind kind, const QString& text);
// How many times the log holds this record.
int loggedCount(KsMessageLog::Kind kind, const QString& text);

// Settings in a folder of the test's own (organisation "Ardenfield",
// application "Sorvane"), profile folders in another, a cleared log and
// no X display; the desktop's icc folders point into the temporary folder.
class ColorManagerTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString path(const QString& relative) const { return m_files.filePath(relative); }
    // Writes an RGB display profile file and returns its path.
    QString addProfile(const QString& relative, const QString& description, const char* deviceClass = "mntr");

    QTemporaryDir m_settings;
    QTemporaryDir m_files;

private:
    // The environment before the test; null for a variable that was unset.
    QList<QByteArray> m_oldEnvironment;
};

// Counts displayProfileChanged() of one manager.
class ChangeCounter
{
public:
    explicit ChangeCounter(KsColorManager& manager);
    int count() const { return m_count; }

private:
    int m_count = 0;
};
