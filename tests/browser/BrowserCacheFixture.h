#pragma once

// A browser cache opened on a temporary application data folder, with an
// image folder beside it and the settings kept in a temporary folder.

#include "browser/KsBrowserCache.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

class BrowserCacheFixture : public ::testing::Test
{
public:
    static KsCachedPreview preview(int sizeClass, int payload);
    static QByteArray jpegBytes(int width, int height);

protected:
    void SetUp() override;
    void TearDown() override;

    // Creates an empty image file in the image folder and returns its path.
    QString makeImage(const QString& name);
    QString rootFile() const;
    QByteArray rootBytes() const;
    void writeRoot(const QByteArray& bytes) const;
    static QByteArray validRoot(uint32_t version, uint64_t size, uint32_t counter);
    // The log text written since the fixture started.
    static QString log();
    // A real JPEG in the image folder; with a settings value it carries
    // the program's settings in its XMP.
    QString makeJpeg(const QString& name, int width, int height, const QString& settings = QString());
    static void setModified(const QString& path, const QDateTime& time);
    static QByteArray readAll(const QString& path);
    static void writeAll(const QString& path, const QByteArray& bytes);

    QTemporaryDir m_temp;
    QString m_appData;
    QString m_images;
    KsBrowserCache m_cache;
};
