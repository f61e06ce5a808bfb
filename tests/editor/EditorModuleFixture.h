#pragma once

// The editor page in a main window beside a stand-in browser page, with
// the window's raise, lower and minimise requests recorded, for the tests
// of the editor's commands and Photoshop sessions.

#include "EditorFixture.h"

#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "app/KsAppModule.h"
#include "editor/KsEditorModule.h"
#include "formats/metadata/KsOutputSettings.h"
#include "color/KsColorProfile.h"

#include <QFileInfo>
#include <QAction>
#include <QTest>

#include <memory>

// Opens the drop rule to the tests.
class TestEditorModule : public KsEditorModule
{
public:
    using KsEditorModule::dragEnterFrom;
    using KsEditorModule::dropEvent;
};

// Records the quit request instead of quitting the test program.
class QuitRecordingApp : public KsApplication
{
public:
    int quits = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() >= QEvent::User) {
            ++quits;
            return true;
        }
        return KsApplication::event(event);
    }
};

class EditorModuleFixture : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        KsApplication::resetCaches();
        manager()->clearInbox(false);
        manager()->clearOutbox();
        KsMainWindow::setWindowSeam([this](QWidget*, KsMainWindow::WindowRequest request) { requests << request; });
        module = new TestEditorModule;
        window = showEditorWindow(module, browser);
        requests.clear();
    }
    void TearDown() override
    {
        closeAllImages();
        window.reset();
        KsMainWindow::setWindowSeam(KsMainWindow::WindowSeam());
        KsApplication::resetCaches();
        EditorFixture::TearDown();
    }

    // A menu action, shortcut or tool-row widget by its object name.
    QObject* item(const QString& name) const
    {
        if (QObject* own = module->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
            return own;
        return module->toolPane()->findChild<QObject*>(name);
    }
    bool enabled(const QString& name) const
    {
        QObject* object = item(name);
        EXPECT_TRUE(object) << name.toStdString();
        return object && object->property("enabled").toBool();
    }
    void trigger(const QString& name) const
    {
        auto* action = qobject_cast<QAction*>(item(name));
        ASSERT_TRUE(action) << name.toStdString();
        action->trigger();
    }
    void invoke(const char* slot) { ASSERT_TRUE(QMetaObject::invokeMethod(module, slot)); }

    // Opens the file and starts from saved settings.
    KsImageRef openSaved(const QString& file)
    {
        const KsImageRef image = openImage(file);
        if (image)
            image->setModified(false);
        processEvents();
        return image;
    }

    // Points the image's quick render at the file, an 8-bit JPEG.
    static void setQuickPath(const KsImageRef& image, const QString& file)
    {
        KsOutputSettings& output = image->metadataRecord().output;
        output.outputPath = file;
        output.outputName = QFileInfo(file).fileName();
        output.sizeFraction = 1.0f;
        output.profile = KsColorProfile::sRGB();
        output.bitDepth = 8;
        output.quality = 90;
        output.compression = 3;
    }

    std::unique_ptr<KsMainWindow> window;
    KsAppModule* browser = nullptr;
    TestEditorModule* module = nullptr;
    QList<KsMainWindow::WindowRequest> requests;
};
