/*
 * Exercises the control behind the quick render button: its tool tip and checked state, its option
 * menu, the ways to open that menu, and the choice of the target path. The control reads the
 * KsOutputSettings in the metadata record of the image given to setImage(), so the tests edit that
 * record through output() and then call updateRenderLbl() to refresh the button. Whether a file
 * exists at outputPath decides between NEW and OVERWRITE. Dialogs are answered by a handler set
 * with KsDialog::setModalAnswer(), and rendering itself is just requested through signals.
 */
#include "editor/KsQuickRenderControl.h"

#include "EditorFixture.h"
#include "formats/metadata/KsMetadata.h"
#include "image/manager/KsImageManager.h"
#include "color/KsColorProfile.h"
#include "widgets/KsDialog.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsMenu.h"

#include <QAction>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Holds an image whose output record names a JPEG in a temporary folder. The file does not exist
// at first, so a test starts in the NEW state unless it creates the target.
class QuickRender : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        m_image = KsImageRef(new KsImage);
        KsOutputSettings& output = m_image->metadataRecord().output;
        output.outputPath = m_folder.filePath(QStringLiteral("shot.jpg"));
        output.outputSuffix = QStringLiteral("jpg");
        // Shown as "1:2" in the tool tip.
        output.sizeFraction = 0.5f;
        output.profile = KsColorProfile::adobeRGB();
        // Set although the suffix is jpg, so that the tool tip test can tell whether the depth is
        // left out for JPEG.
        output.bitDepth = 16;
        output.embedSettings = true;
    }
    void TearDown() override
    {
        // The handler installed by a test captures that test's locals by reference, so it has to
        // be removed before another dialog can call it.
        KsDialog::setModalAnswer(nullptr);
        EditorFixture::TearDown();
    }
    KsOutputSettings& output() { return m_image->metadataRecord().output; }

    QTemporaryDir m_folder;
    QWidget m_panel;
    KsImageRef m_image;
};

} // namespace

TEST_F(QuickRender, ToolTipSaysWhereAndHow)
{
    // The control is a local and goes away before m_panel, the fixture member it was built on.
    KsQuickRenderControl control(&m_panel);
    KsIconButton* button = control.renderButton();
    EXPECT_EQ(QStringLiteral("render_btn"), button->objectName());
    EXPECT_TRUE(button->isHidden());
    control.updateRenderLbl();
    EXPECT_EQ(QStringLiteral("[No active image]"), button->toolTip());

    control.setImage(m_image);
    control.updateRenderLbl();
    // "NEW" because no file is there, "1:2" from the fraction 0.5, then the profile, then
    // "Settings" because embedSettings is set. The depth of 16 bit does not appear for a JPEG.
    const QString expected = QStringLiteral("Quick Render to ") + output().outputPath
                             + QStringLiteral("\n    NEW,  1:2,  ") + KsColorProfile::adobeRGB()->description()
                             + QStringLiteral(",  Settings        [RIGHT-CLICK or CONTROL-CLICK to configure]");
    EXPECT_EQ(expected, button->toolTip());
    EXPECT_FALSE(button->isChecked());

    struct Case
    {
        const char* suffix;
        bool bits;
    };
    // The record says 16 bit throughout; the depth is shown for the TIFF suffixes, in either case,
    // and not for "jpeg".
    for (const Case& c : {Case{"tif", true}, Case{"TIFF", true}, Case{"jpeg", false}}) {
        output().outputSuffix = QLatin1String(c.suffix);
        output().embedSettings = false;
        control.updateRenderLbl();
        EXPECT_EQ(c.bits, button->toolTip().contains(QStringLiteral(",  16 bit,  "))) << c.suffix;
        EXPECT_TRUE(button->toolTip().contains(QStringLiteral("No settings  "))) << c.suffix;
    }
}

TEST_F(QuickRender, OverwriteStateFollowsTheTargetFile)
{
    KsQuickRenderControl control(&m_panel);
    control.setImage(m_image);
    // An empty file is enough, since what counts is that the path exists.
    QFile target(output().outputPath);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.close();
    control.updateRenderLbl();
    EXPECT_TRUE(control.renderButton()->isChecked());
    EXPECT_EQ(QStringLiteral(":images/render_overwrite.png"), control.renderButton()->currentImagePath());
    EXPECT_TRUE(control.renderButton()->toolTip().contains(QStringLiteral("\n    OVERWRITE,  ")));

    // The tool tip follows when the image manager finishes a save.
    ASSERT_TRUE(QFile::remove(output().outputPath));
    // The file has to be gone before the signal, because the refresh looks at the disk at that
    // moment.
    emit KsImageManager::instance()->finishSave();
    EXPECT_FALSE(control.renderButton()->isChecked());
    EXPECT_TRUE(control.renderButton()->toolTip().contains(QStringLiteral("\n    NEW,  ")));
}

TEST_F(QuickRender, ButtonsAndMenuOptions)
{
    // Stored before the control exists, so that closeAfterAction() starts checked; the other two
    // options have no stored value and show their defaults, on for the overwrite question and off
    // for XMP.
    QSettings().setValue(QStringLiteral("render_opts/do_close"), true);
    KsQuickRenderControl control(&m_panel);
    control.setImage(m_image);
    const QList<QAction*> actions = control.menu()->actions();
    // An assertion, because the entries are indexed below.
    ASSERT_EQ(5, actions.size());
    EXPECT_EQ(QStringLiteral("Configure naming and format"), actions[0]->text());
    EXPECT_EQ(QStringLiteral("Re-apply naming template"), actions[1]->text());
    EXPECT_TRUE(control.confirmOverwriteAction()->isChecked());
    EXPECT_FALSE(control.updateXmpAction()->isChecked());
    EXPECT_TRUE(control.closeAfterAction()->isChecked());

    control.updateXmpAction()->setChecked(true);
    QSettings settings;
    // The test has not set this key, and a missing key would read as false, so the control must
    // have stored its default along with the toggled option.
    EXPECT_TRUE(settings.value(QStringLiteral("render_opts/confirm_overwrite")).toBool());
    EXPECT_TRUE(settings.value(QStringLiteral("render_opts/update_xmp")).toBool());
    EXPECT_TRUE(settings.value(QStringLiteral("render_opts/do_close")).toBool());

    QSignalSpy quick(&control, &KsQuickRenderControl::requestQuickRender);
    QSignalSpy renderAs(&control, &KsQuickRenderControl::requestRenderAs);
    control.renderButton()->click();
    control.renderAsButton()->click();
    EXPECT_EQ(1, quick.count());
    EXPECT_EQ(1, renderAs.count());
}

TEST_F(QuickRender, RightAndControlPressOpenTheMenu)
{
    KsQuickRenderControl control(&m_panel);
    QSignalSpy opening(&control, &KsQuickRenderControl::menuAboutToOpen);
    QSignalSpy quick(&control, &KsQuickRenderControl::requestQuickRender);
    // Sends a press without a release, so no click can follow, and hides the menu so that the next
    // press finds it closed.
    auto press = [&](Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(4, 4), button, button, modifiers);
        QCoreApplication::sendEvent(control.renderButton(), &event);
        control.menu()->hide();
    };
    press(Qt::RightButton, Qt::NoModifier);
    EXPECT_EQ(1, opening.count());
    // Control with the left button counts like the right button.
    press(Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(2, opening.count());
    press(Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(2, opening.count()) << "a plain press renders";
    EXPECT_EQ(0, quick.count()) << "a press alone is no click";

    // Alt on the panel opens it while the pointer is over the button and
    // no filter page is shown.
    auto alt = [&] {
        // The event goes to the panel and not to the button: the control has to notice keys
        // pressed on the widget it was built on.
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
        QCoreApplication::sendEvent(&m_panel, &event);
        control.menu()->hide();
    };
    alt();
    EXPECT_EQ(2, opening.count()) << "pointer elsewhere";
    // No real pointer moves in the test, so the attribute that Qt keeps for hovering is set by
    // hand.
    control.renderButton()->setAttribute(Qt::WA_UnderMouse, true);
    alt();
    EXPECT_EQ(3, opening.count());
    control.setAltMenuEnabled(false);
    alt();
    EXPECT_EQ(3, opening.count()) << "filter page shown";
}

TEST_F(QuickRender, ConfiguredTargetSurvivesTheDefaultOnActivation)
{
    // The path of the source picture, as opposed to outputPath, the target.
    output().path = m_folder.filePath(QStringLiteral("IMG_0001.CR2"));
    output().fileName = QStringLiteral("IMG_0001.CR2");
    KsQuickRenderControl control(&m_panel);
    control.setImage(m_image);

    // Configured through the dialog: the user's folder and name.
    const QString chosen = m_folder.filePath(QStringLiteral("chosen.jpg"));
    output().outputPath = chosen;
    output().outputName = QStringLiteral("chosen.jpg");
    control.quickRenderCalcDefault();
    // An image that already has a target keeps it.
    EXPECT_EQ(chosen, output().outputPath);

    // An image without a target gets the derived one.
    KsImageRef other(new KsImage);
    // A source path and a name but no outputPath, so the call below has to fill it.
    other->metadataRecord().output.path = m_folder.filePath(QStringLiteral("IMG_0002.CR2"));
    other->metadataRecord().output.fileName = QStringLiteral("IMG_0002.CR2");
    control.setImage(other);
    control.quickRenderCalcDefault();
    EXPECT_FALSE(other->metadataRecord().output.outputPath.isEmpty());

    // Coming back to the first image runs the default once more; the chosen path must still win
    // over a derived one.
    control.setImage(m_image);
    control.quickRenderCalcDefault();
    EXPECT_EQ(chosen, output().outputPath);
}

TEST_F(QuickRender, ConfigureCopiesBackOnlyWhenAccepted)
{
    output().path = m_folder.filePath(QStringLiteral("IMG_0001.CR2"));
    KsQuickRenderControl control(&m_panel);
    control.setImage(m_image);
    // Kept to show that a cancelled dialog leaves the record as it was.
    const QString before = output().outputPath;
    int shown = 0;
    KsDialog::setModalAnswer([&](QDialog*) {
        // Counts the dialogs, so the test can tell a cancelled one from one that did not open.
        ++shown;
        return int(KsDialog::Cancel);
    });
    control.quickRenderConfig();
    EXPECT_EQ(1, shown);
    EXPECT_EQ(before, output().outputPath);

    // This control has no image: both calls must return before a dialog opens, which leaves the
    // count at 1.
    KsQuickRenderControl none(&m_panel);
    none.quickRenderConfig();
    none.quickRenderForceUpdate();
    EXPECT_EQ(1, shown) << "nothing runs without an image";
}
