/*
 * Gives image tests a temporary folder, files made in it on demand, and helpers that take the
 * image's lock themselves. SetUp points process-wide state (application names, settings path,
 * preset folders) into that folder, and TearDown restores the names and resets the preset folders.
 * A test opens a file, changes it through apply or switchOn, which both send an XMP packet to
 * readSettings, and reads the outcome back with stagesOn or stackClasses.
 */
#pragma once

#include "formats/imageio/DngFixture.h"

#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "image/document/KsImage.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsPresetDatabase.h"
#include "processing/stages/KsStageRasters.h"
#include "raster/KsLayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Files of both image kinds, opened through the program's open paths, and
// preset folders and a settings store of their own, all in a temporary
// folder.
class ImageStackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ksRegisterStageRasters();
        // Saved before they are replaced, because TearDown puts them back for later tests in the
        // same process.
        m_organization = QCoreApplication::organizationName();
        m_application = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
        QCoreApplication::setApplicationName(QStringLiteral("SorvaneImageTests"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("settings")));
        // A default-constructed QSettings finds its store through the names, format and path set
        // above; cleared any earlier, it would empty a store that is not the test's.
        QSettings().clear();
        QDir().mkpath(builtinFolder());
        KsPresetDatabase::setUserFolder(m_dir.filePath(QStringLiteral("user")));
        KsPresetDatabase::setBuiltinFolder(builtinFolder());
    }

    void TearDown() override
    {
        // Has to run before the names are restored, since afterwards QSettings() would mean the
        // store of another application name.
        QSettings().clear();
        KsPresetDatabase::setUserFolder(QString());
        KsPresetDatabase::setBuiltinFolder(QString());
        QCoreApplication::setOrganizationName(m_organization);
        QCoreApplication::setApplicationName(m_application);
        QCoreApplication::sendPostedEvents();
    }

    QString builtinFolder() const { return m_dir.filePath(QStringLiteral("builtin")); }

    QString rawFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("shot.dng"));
        // Written at the first call only; later calls in the same test return the same file, with
        // whatever the test has done to it.
        if (!QFile::exists(path)) {
            DngFixture fixture;
            // Samples stay within 600 to 9599; row 1, column 2 gives 600 + 37 + 22 = 659.
            fixture.value = [](int r, int c, int) { return uint16_t(600 + (r * 37 + c * 11) % 9000); };
            EXPECT_TRUE(fixture.write(path));
        }
        return path;
    }

    // A stand-in for a Canon CR2 in the test's folder under the name: a raw
    // whose settings go into a sidecar.
    QString cr2File(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        // Unlike rawFile and jpegFile, a second call with the same name starts again from a fresh
        // file.
        QFile::remove(path);
        EXPECT_TRUE(DngFixture().writeAsCr2(path));
        return path;
    }

    QString jpegFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("photo.jpg"));
        if (!QFile::exists(path)) {
            QImage image(48, 32, QImage::Format_RGB32);
            image.fill(QColor(120, 90, 60));
            EXPECT_TRUE(image.save(path, "JPEG"));
        }
        return path;
    }

    static KsRefPtr<KsImage> open(const QString& path)
    {
        KsRefPtr<KsImage> image(new KsImage);
        image->openFile(path, -1, nullptr, nullptr);
        return image;
    }

    // A built-in preset of the kind whose packet switches the stages on.
    void addBuiltinPreset(const KsPresetType& kind, const QString& name, const QStringList& stagesOn)
    {
        KsRefPtr<KsPreset> preset = KsPreset::create();
        preset->setName(name);
        preset->setKind(kind.kind());
        for (const QString& stage : stagesOn)
            preset->xmp().setBool(kXmpNsSv, stage.toLatin1().constData(), true);
        KsPresetDatabase::writePresetFile(*preset, builtinFolder() + QLatin1Char('/') + name + QLatin1Char('.')
                                                       + kind.extension());
        // The preset has so far only been written to disk; the reload lets the running database
        // take it in.
        KsPresetDatabase::instance().reload();
    }

    // The stages of the table that are on, bottom first.
    static QStringList stagesOn(KsImage* image)
    {
        KsReadLocker locker(image->lock());
        QStringList on;
        for (const KsStageInfo& stage : KsImage::stageTable()) {
            // Asks by class name and instance together, so that table entries sharing a class are
            // told apart; source entries are left out.
            if (!stage.source && image->activeLayer()->isRasterEnabled(stage.className, stage.instance, locker))
                on.append(stage.stageName);
        }
        return on;
    }

    // Lists the active layer's rasters from index 0 up, whether enabled or not, so it shows how
    // the stack is built where stagesOn shows what is switched on.
    static QStringList stackClasses(KsImage* image)
    {
        KsReadLocker locker(image->lock());
        QStringList classes;
        for (int i = 0; i < image->activeLayer()->rasterCount(); ++i)
            classes.append(image->activeLayer()->rasterAt(i)->className());
        return classes;
    }

    static void apply(KsImage* image, KsXMP& packet)
    {
        KsWriteLocker locker(image->lock());
        image->readSettings(kXmpNsSv, packet, KsSettingsGroups(), locker);
    }

    // The packet holds only the named stages, each set to true; it says nothing about the others.
    static void switchOn(KsImage* image, const QStringList& stages)
    {
        KsXMP packet;
        for (const QString& stage : stages)
            packet.setBool(kXmpNsSv, stage.toLatin1().constData(), true);
        apply(image, packet);
    }

private:
    // Deleted with its files when the fixture object is destroyed, which is after TearDown.
    QTemporaryDir m_dir;
    QString m_organization;
    QString m_application;
};
