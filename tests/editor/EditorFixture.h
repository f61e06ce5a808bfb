#pragma once

// Shared by the editor's tests: the offscreen GUI application, a settings
// store and preset folders of each test's own, small JPEG, TIFF and DNG
// files written by the image-format tests' fixtures and opened through the
// process-wide image manager, and a stage that moves the picture by
// (+10, +20), registered in the raster factory, for the mapping tests.

#include "formats/imageio/DngFixture.h"
#include "formats/imageio/KsTiffTestFiles.h"
#include "widgets/KsMessageBox.h"
#include "widgets/WidgetTestApp.h"

#include "app/KsAppInstaller.h"
#include "app/KsAppModule.h"
#include "app/KsMainWindow.h"
#include "app/KsProcessSetup.h"
#include "core/KsReadLocker.h"
#include "core/KsWorkPool.h"
#include "core/KsWriteLocker.h"
#include "editor/KsEditorModule.h"
#include "image/document/KsImage.h"
#include "image/document/KsImageProxy.h"
#include "image/manager/KsImageManager.h"
#include "numerics/KsPointF.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsParamSet.h"
#include "params/KsPresetDatabase.h"
#include "raster/KsLayer.h"
#include "raster/KsPrefetchItem.h"
#include "raster/KsRaster.h"
#include "raster/KsRasterRegistration.h"
#include "raster/KsRectContents.h"
#include "raster/KsTileCache.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tiffio.h>

#include <chrono>
#include <memory>
#include <thread>

// Output pixel p shows the source's pixel p + (10, 20); points map the same
// way, so a tool whose mapping raster is this stage's source sees widget
// points moved by (10, 20) at zoom 1.
class EditorShiftStage : public KsRaster
{
    Q_OBJECT

public:
    static constexpr int kDx = 10;
    static constexpr int kDy = 20;

    EditorShiftStage(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
    {
        paramSets().append(new KsParamSet);
        init(lock);
    }

    KsPointF mapPointToSource(const KsPointF& point, KsReadLocker&) override
    {
        return KsPointF(point.x + float(kDx), point.y + float(kDy));
    }
    KsPointF mapPointFromSource(const KsPointF& point, KsReadLocker&) override
    {
        return KsPointF(point.x - float(kDx), point.y - float(kDy));
    }
    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t, KsPrefetchList& list, KsReadLocker&) override
    {
        list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(source()), level, shifted(level, rect)});
    }
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override
    {
        KsRectContents contents;
        contents.level = level;
        contents.rect = shifted(level, rect);
        contents.edgeMode = 1;
        source()->calcChunkyInto(contents, destination, status, lock);
    }

private:
    static KsRect shifted(int32_t level, const KsRect& rect) { return rect + KsPoint(kDx >> level, kDy >> level); }
};

// The GUI application of the editor tests, offscreen, with its XDG
// folders in a temporary folder; the lower libraries registered once.
inline QApplication* editorTestApp()
{
    static int argc = 1;
    static char name[] = "test_editor";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        QApplication* existing = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!existing) {
            useTestHome();
            existing = new QApplication(argc, argv);
        }
        QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
        QCoreApplication::setApplicationName(QStringLiteral("Sorvane"));
        initXmpToolkit();
        static QTemporaryDir profiles;
        ksRegisterLowerLibraries(profiles.path());
        ksInstallApplication();
        ksRegisterRaster<EditorShiftStage>();
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(448) << 20, 524288);
        // The viewports and render queues of the tests run on the pool.
        KsWorkPool::instance()->setThreadCount(2, false);
        return existing;
    }();
    return app;
}

class EditorFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { editorTestApp(); }

    // A shown main window holding a plain browser module (id
    // "BrowserModuleID") and the editor module, the editor selected.
    static std::unique_ptr<KsMainWindow> showEditorWindow(KsEditorModule* editor, KsAppModule*& browser)
    {
        auto window = std::make_unique<KsMainWindow>();
        browser = new KsAppModule;
        browser->setId(QStringLiteral("BrowserModuleID"));
        window->addModule(browser);
        window->addModule(editor);
        window->selectModule(editor);
        window->show();
        processEvents();
        return window;
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        editorTestApp();
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("settings")));
        QSettings().clear();
        QDir().mkpath(m_dir.filePath(QStringLiteral("builtin")));
        KsPresetDatabase::setUserFolder(m_dir.filePath(QStringLiteral("user")));
        KsPresetDatabase::setBuiltinFolder(m_dir.filePath(QStringLiteral("builtin")));
    }

    void TearDown() override
    {
        closeAllImages();
        QSettings().clear();
        KsPresetDatabase::setUserFolder(QString());
        KsPresetDatabase::setBuiltinFolder(QString());
        QCoreApplication::sendPostedEvents();
    }

    static KsImageManager* manager() { return KsImageManager::instance(); }

    // Takes every open image out of the manager without asking.
    static void closeAllImages()
    {
        while (manager()->imageCount() > 0)
            manager()->removeImage(manager()->image(manager()->imageCount() - 1));
        manager()->setActiveImage(KsImageRef());
        QCoreApplication::sendPostedEvents();
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A JPEG of the size in the test's folder (a subfolder in the name is
    // made), smooth colours so that scaled views differ from plain fills.
    QString jpegFile(const QString& name, int width = 64, int height = 48)
    {
        const QString file = path(name);
        if (!QFile::exists(file)) {
            QDir().mkpath(QFileInfo(file).absolutePath());
            QImage image(width, height, QImage::Format_RGB32);
            for (int y = 0; y < height; ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < width; ++x)
                    row[x] = qRgb((x * 255) / std::max(width - 1, 1), (y * 255) / std::max(height - 1, 1), 96);
            }
            EXPECT_TRUE(image.save(file, "JPEG", 90)) << file.toStdString();
        }
        return file;
    }

    // An 8-bit RGB TIFF written by the TIFF tests' fixture.
    QString tiffFile(const QString& name, int width = 40, int height = 30)
    {
        const QString file = path(name);
        if (!QFile::exists(file)) {
            TiffTest::Layout layout{"rgb8", PHOTOMETRIC_RGB, 8, 1, 3, 0, false, 8};
            layout.width = width;
            layout.height = height;
            EXPECT_TRUE(TiffTest::writeFixture(layout, file)) << file.toStdString();
        }
        return file;
    }

    // A small Bayer DNG written by the DNG fixture.
    QString dngFile(const QString& name, int width = 64, int height = 48)
    {
        const QString file = path(name);
        if (!QFile::exists(file)) {
            DngFixture fixture;
            fixture.width = width;
            fixture.height = height;
            fixture.value = [](int r, int c, int) { return uint16_t(600 + (r * 37 + c * 11) % 9000); };
            EXPECT_TRUE(fixture.write(file)) << file.toStdString();
        }
        return file;
    }

    // A JPEG kept for the whole test program (large ones take a while to
    // write), in a folder of its own.
    static QString sharedJpeg(const QString& name, int width, int height)
    {
        static QTemporaryDir shared;
        const QString file = shared.filePath(name);
        if (!QFile::exists(file)) {
            QImage image(width, height, QImage::Format_RGB32);
            for (int y = 0; y < height; ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < width; ++x)
                    row[x] = qRgb((x / 8) & 255, (y / 8) & 255, ((x + y) / 16) & 255);
            }
            EXPECT_TRUE(image.save(file, "JPEG", 85)) << file.toStdString();
        }
        return file;
    }

    // Opens the file through the process-wide manager and returns it, now
    // the active image; null (with a failure) when it did not open.
    static KsImageRef openImage(const QString& file)
    {
        manager()->openImage(KsImageProxy::forPath(file, 0), nullptr);
        const KsImageRef image = manager()->activeImage();
        EXPECT_TRUE(image) << file.toStdString();
        return image;
    }

    // Switches the shift stage on right above the image's source.
    static EditorShiftStage* addShiftStage(const KsImageRef& image)
    {
        KsWriteLocker locker(image->lock());
        image->activeLayer()->activateRaster(QString::fromLatin1(EditorShiftStage::staticMetaObject.className()), 0,
                                             nullptr, locker);
        return static_cast<EditorShiftStage*>(image->activeLayer()->findRaster(
            QString::fromLatin1(EditorShiftStage::staticMetaObject.className())));
    }

    // The first raster of the image's stack (its source).
    static KsRaster* baseRaster(const KsImageRef& image)
    {
        KsReadLocker locker(image->lock());
        return image->activeLayer()->baseRaster();
    }

    // Runs the event loop for a while, so that queued calls arrive.
    static void processEvents(int milliseconds = 0)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        do {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } while (std::chrono::steady_clock::now() < end);
    }

    // Every modal box of a test is answered at once and recorded; a box
    // that the test did not expect (expectBoxes false) is a failure that
    // shows its message.
    QStringList boxes;
    bool expectBoxes = false;

private:
    QTemporaryDir m_dir;
    ModalAnswerScope m_answers{[this](QDialog* dialog) {
        auto* box = qobject_cast<KsMessageBox*>(dialog);
        const QString text = box ? box->message() : dialog->windowTitle();
        boxes << text;
        if (!expectBoxes)
            ADD_FAILURE() << "unexpected box: " << text.toStdString();
        return int(QDialog::Rejected);
    }};
};
