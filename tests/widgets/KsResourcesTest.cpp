/*
 * Checks the pictures in two directions: from the names quoted in the sources to the compiled-in
 * resources, and from those resources to their double-size variants and SVG originals.
 */
#include "WidgetTestApp.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

// A picture that the sources name but the resources lack would only show
// as a blank button, so every ":/images/..." path of src/ is looked up.
TEST(KsResources, EverySourcePictureIsCompiledIn)
{
    widgetTestApp();
    // Matches only a complete quoted path and captures the part after the prefix, so
    // ":/images/hand.png" gives "hand.png". A path put together at run time is not found.
    const QRegularExpression picture(QStringLiteral("\":/images/([A-Za-z0-9_./-]+)\""));
    QSet<QString> named;
    QDirIterator it(QStringLiteral(SORVANE_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        auto matches = picture.globalMatch(text);
        while (matches.hasNext())
            named.insert(matches.next().captured(1));
    }
    // Without this check a scan that finds nothing would pass, as the loop below would have no
    // names to look up.
    EXPECT_TRUE(named.contains(QStringLiteral("hand.png"))) << "the scan finds the cursor pictures";
    for (const QString& name : named)
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/images/") + name)) << name.toStdString();
}

TEST(KsResources, EveryPictureHasItsSourceAndDoubleSizeVariant)
{
    widgetTestApp();
    QDirIterator it(QStringLiteral(":/images"), {QStringLiteral("*.png")}, QDir::Files);
    int count = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // Variants are skipped, or "hand_2x.png" would in turn call for "hand_2x_2x.png". For
        // "hand.png" the base is "hand", which needs "hand_2x.png" and "hand.svg".
        if (path.endsWith(QLatin1String("_2x.png")))
            continue;
        ++count;
        const QString base = QFileInfo(path).completeBaseName();
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/images/") + base + QStringLiteral("_2x.png"))) << base.toStdString();
        EXPECT_TRUE(QFile::exists(QStringLiteral(SORVANE_SOURCE_DIR "/resources/images/") + base + QStringLiteral(".svg")))
            << base.toStdString();
    }
    EXPECT_GT(count, 0);
}
