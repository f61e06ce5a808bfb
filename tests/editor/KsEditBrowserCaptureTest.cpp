/*
 * Drives the capture grid, the quick render buttons and the defaults page of a KsEditBrowser
 * through the widgets a user would click. The tests open image files through the fixture or
 * activate them in the manager, and the browser is expected to follow that activation by itself.
 * What it shows is then compared with the image's output settings, with emitted request signals or
 * with QSettings. Dialogs are answered by a modal answer installed beforehand, since nobody is
 * there to close them.
 */
#include "EditorFixture.h"
#include "core/KsDisplayScaling.h"
#include "editor/KsCaptureGrid.h"
#include "editor/KsEditBrowser.h"
#include "editor/KsProcessingDefaultsPage.h"
#include "editor/KsQuickRenderControl.h"
#include "formats/metadata/KsMetadata.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsDialog.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsVPaneGroup.h"

#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>

#include <memory>

namespace {

class EditBrowserCapture : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Images go before the browser is built, so its first state is the one without an image,
        // which the first test checks before opening a file.
        closeAllImages();
        browser = std::make_unique<KsEditBrowser>();
    }
    void TearDown() override
    {
        // The modal answer is static, so one installed by a test would go on answering dialogs in
        // later tests.
        KsDialog::setModalAnswer(nullptr);
        closeAllImages();
        browser.reset();
        EditorFixture::TearDown();
    }

    std::unique_ptr<KsEditBrowser> browser;
};

} // namespace

TEST_F(EditBrowserCapture, RowsAndButtonsFollowTheActiveImage)
{
    KsCaptureGrid* grid = browser->captureGrid();
    KsQuickRenderControl* render = browser->quickRenderControl();
    ASSERT_TRUE(grid && render);
    EXPECT_FALSE(grid->lensCombo()->isEnabled());
    EXPECT_TRUE(render->renderButton()->isHidden());

    const KsImageRef raw = openImage(dngFile("IMG_0007.dng"));
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw.get(), grid->image().get());
    EXPECT_TRUE(grid->lensCombo()->isEnabled());
    EXPECT_TRUE(grid->exposureLabels().first()->isEnabled());
    EXPECT_FALSE(render->renderButton()->isHidden());
    EXPECT_FALSE(render->renderAsButton()->isHidden());
    EXPECT_TRUE(render->renderButton()->toolTip().startsWith(QStringLiteral("Quick Render to ")));
    EXPECT_FALSE(raw->outputSettings().outputPath.isEmpty()) << "activation derives the quick render target";

    QSignalSpy quick(browser.get(), &KsEditBrowser::requestQuickRender);
    QSignalSpy renderAs(browser.get(), &KsEditBrowser::requestRenderAs);
    render->renderButton()->click();
    render->renderAsButton()->click();
    EXPECT_EQ(1, quick.count());
    EXPECT_EQ(1, renderAs.count());

    // An empty reference deactivates the image without closing it; raw still holds it here.
    manager()->setActiveImage(KsImageRef());
    EXPECT_FALSE(grid->lensCombo()->isEnabled());
    EXPECT_TRUE(render->renderButton()->isHidden());
    EXPECT_EQ(QStringLiteral("[No active image]"), render->renderButton()->toolTip());
}

TEST_F(EditBrowserCapture, ConfiguredTargetSurvivesAnotherActivation)
{
    const KsImageRef first = openImage(jpegFile("first.jpg"));
    const KsImageRef second = openImage(jpegFile("second.jpg"));
    ASSERT_TRUE(first && second);
    manager()->setActiveImage(first);
    // The user names the target in the dialog.
    KsDialog::setModalAnswer([](QDialog*) { return int(KsDialog::Yes); });
    browser->quickRenderControl()->quickRenderConfig();
    // The answer merely accepts the dialog, so the path is written by hand. It is read back
    // through outputSettings() because that is the value compared later.
    first->metadataRecord().output.outputPath = path(QStringLiteral("chosen/first_final.jpg"));
    const QString chosen = first->outputSettings().outputPath;

    // Activation derives a target, as the first test shows, so going away and back would overwrite
    // the chosen path if a configured target were not left alone.
    manager()->setActiveImage(second);
    manager()->setActiveImage(first);
    EXPECT_EQ(chosen, first->outputSettings().outputPath);
    EXPECT_TRUE(browser->quickRenderControl()->renderButton()->toolTip().contains(chosen));
}

TEST_F(EditBrowserCapture, DefaultsButtonOpensThePageAndCancelReturns)
{
    ASSERT_TRUE(openImage(jpegFile("photo.jpg")));
    browser->defaultsButton()->click();
    EXPECT_EQ(browser->defaultsPage(), browser->pageStack()->currentWidget());
    // The browser is never shown in this test, so isVisible() would be false; isVisibleTo() asks
    // only about the widgets between the form and its page.
    EXPECT_TRUE(browser->defaultsForm()->isVisibleTo(browser->defaultsPage()));
    browser->defaultsForm()->cancelButton()->click();
    EXPECT_TRUE(browser->isTreePageShown());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("preset_defaults/exposure_mode")));

    browser->showPrefsPage();
    browser->defaultsForm()->applyButton()->click();
    EXPECT_TRUE(browser->isTreePageShown());
    // A missing key would read as 0, so 1 proves that Apply wrote the value that Cancel left out.
    EXPECT_EQ(1, QSettings().value(QStringLiteral("preset_defaults/exposure_mode")).toInt());
}

TEST_F(EditBrowserCapture, Screenshot)
{
    const QByteArray dir = qgetenv("SORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "SORVANE_SCREENSHOT_DIR not set";
    const KsImageRef raw = openImage(dngFile("IMG_0042.dng"));
    ASSERT_TRUE(raw);
    KsMetadata& metadata = raw->metadataRecord();
    metadata.exif.FNumber.set(5.6f, 1);
    metadata.exif.ExposureTime.set(1.0f / 250.0f, 1);
    metadata.exif.ExposureBiasValue.set(-0.7f, 1);
    metadata.exif.ISOSpeedRatings.set(KsMeta_exif::ISOInfo(200, 0, 0), 1);
    metadata.exif.FocalLength.set(35.0f, 1);
    metadata.aux.LensCandidates.set({QStringLiteral("Unknown (0x3f)")}, 1);
    // The values above were set after activation had filled the grid, so the items are loaded
    // again by hand.
    browser->loadCameraAndLensItems();
    browser->resize(browser->sizeHint().expandedTo(QSize(ksScaled(330), ksScaled(600))));
    browser->show();
    processEvents(200);
    EXPECT_TRUE(browser->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/adjustments_capture.png")));
    browser->showPrefsPage();
    processEvents(200);
    EXPECT_TRUE(browser->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/adjustments_defaults.png")));
    browser->defaultsForm()->onPrefsPageCancelled();
}
