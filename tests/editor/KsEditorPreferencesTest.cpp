/*
 * Checks the preference pages by the same steps a user takes: store a value, load the page, read
 * or change its widgets, apply, and read the stored value back. The result of apply tells whether
 * the change needs a restart, so a false result does not mean that nothing was stored. Settings,
 * caches, the memory size and the modal dialog answer are shared by the whole process, which is
 * why the fixture sets up and resets several of them around each test.
 */
#include "editor/KsEditorPreferences.h"

#include "EditorFixture.h"
#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "app/KsPsPluginSettings.h"
#include "bridge/protocol/KsbSettings.h"
#include "core/KsDisplayScaling.h"
#include "editor/KsEditorFolders.h"
#include "io/KsFileUtils.h"
#include "widgets/KsDialog.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPreferencesDlg.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsRadioButton.h"
#include "widgets/KsSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace KsEditorPreferences;

namespace {

class EditorPreferences : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Cached values would hide what a test writes straight into the settings.
        KsApplication::resetCaches();
        resetPsFilePluginIccProfile();
        // A fixed memory size makes the cache limits the same on each machine: 4096 MB gives a
        // maximum of 3072.
        ksOverrideTotalMemoryMB(4096);
    }
    void TearDown() override
    {
        // The installed answer may point to a ChooserAnswer that was local to the test and is gone
        // by now, so no later dialog may reach it.
        KsDialog::setModalAnswer(nullptr);
        ksOverrideTotalMemoryMB(0);
        EditorFixture::TearDown();
    }
};

// Answers the folder chooser with the folder and records any warning box.
struct ChooserAnswer
{
    // An empty folder stands for a cancelled chooser.
    QString folder;
    QStringList warnings;
    int choosers = 0;

    // The returned function keeps a pointer to this object. The object must therefore outlive the
    // installed answer, and a folder set after installing is used by the next chooser.
    KsDialog::ModalAnswer answer()
    {
        return [this](QDialog* dialog) {
            if (auto* chooser = qobject_cast<QFileDialog*>(dialog)) {
                ++choosers;
                if (folder.isEmpty())
                    return int(QDialog::Rejected);
                chooser->setDirectory(folder);
                chooser->selectFile(folder);
                return int(QDialog::Accepted);
            }
            // Dialogs other than the chooser are accepted at once, so a warning box cannot block
            // the test; only its text is kept.
            if (auto* box = qobject_cast<KsMessageBox*>(dialog))
                warnings << box->message();
            return int(QDialog::Accepted);
        };
    }
};

} // namespace

TEST_F(EditorPreferences, GeneralPageReadsAndWritesItsKeys)
{
    struct Case
    {
        QVariant stored;
        int shown;
    };
    // A value outside 0 to 3 shows as "Never", which applying then stores.
    const Case cases[] = {{QVariant(), 2}, {0, 0}, {1, 1}, {3, 3}, {7, 3}, {-1, 3}, {QStringLiteral("x"), 3}};
    for (const Case& c : cases) {
        QSettings settings;
        // An invalid QVariant stands for a missing key, so the key is removed instead of written.
        if (c.stored.isValid())
            settings.setValue(QStringLiteral("editor/browser_switch_policy"), c.stored);
        else
            settings.remove(QStringLiteral("editor/browser_switch_policy"));
        MiscPage page;
        page.load();
        // Looks at all four radios, so a second checked one fails the test too.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(i == c.shown, page.switchPolicyRadio(i)->isChecked()) << c.stored.toString().toStdString();
        EXPECT_EQ(c.shown, MiscPage::storedSwitchPolicy());
        EXPECT_FALSE(page.apply());
        EXPECT_EQ(c.shown, QSettings().value(QStringLiteral("editor/browser_switch_policy")).toInt());
    }

    QSettings settings;
    settings.setValue(QStringLiteral("editor/launch_module"), 1);
    // The start value 5 is outside the two radios used here and shows as radio 1. Applying then
    // replaces the stored 5 by 1, although that set was not touched.
    settings.setValue(QStringLiteral("browser/browser_start"), 5);
    KsApplication::setMouseZoom(false);
    MiscPage page;
    page.load();
    EXPECT_TRUE(page.launchRadio(1)->isChecked());
    EXPECT_TRUE(page.browserStartRadio(1)->isChecked());
    EXPECT_FALSE(page.mouseZoomBox()->isChecked());
    page.launchRadio(0)->setChecked(true);
    EXPECT_FALSE(page.launchRadio(1)->isChecked()) << "the radios of a set are exclusive";
    page.mouseZoomBox()->setChecked(true);
    EXPECT_FALSE(page.apply());
    EXPECT_EQ(0, settings.value(QStringLiteral("editor/launch_module")).toInt());
    EXPECT_EQ(1, settings.value(QStringLiteral("browser/browser_start")).toInt());
    EXPECT_TRUE(KsApplication::mouseZoom());
}

TEST_F(EditorPreferences, ImageCachePageStoresOnlyAChange)
{
    ImageCachePage page;
    EXPECT_TRUE(page.findChildren<QLabel*>().value(0)->text().contains(
        QStringLiteral("Your computer appears to have 4096 megabytes of physical memory. ")));

    // Untouched, also with a stored size off the 256 grid: nothing stored,
    // no restart.
    QSettings().setValue(QStringLiteral("preferences/image_cache_mbytes/64bit"), 1000);
    page.load();
    EXPECT_EQ(256, page.sizeBox()->minimum());
    EXPECT_EQ(3072, page.sizeBox()->maximum());
    EXPECT_EQ(256, page.sizeBox()->singleStep());
    EXPECT_EQ(1000, page.sizeBox()->value());
    EXPECT_FALSE(page.apply());
    EXPECT_EQ(1000, QSettings().value(QStringLiteral("preferences/image_cache_mbytes/64bit")).toInt());

    // Nothing stored: the default shows and an untouched page stores nothing.
    QSettings().remove(QStringLiteral("preferences/image_cache_mbytes/64bit"));
    page.load();
    // The default is half of the 4096 MB set by the fixture. It is shown only; storing it would
    // pin the size even if the memory changes later.
    EXPECT_EQ(2048, page.sizeBox()->value());
    EXPECT_FALSE(page.apply());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("preferences/image_cache_mbytes/64bit")));

    // Above the maximum: shown as the maximum, which OK then stores.
    QSettings().setValue(QStringLiteral("preferences/image_cache_mbytes/64bit"), 99999);
    page.load();
    // The box limits 99999 to 3072. Unlike the 1000 above, the shown value now differs from the
    // stored one, so apply writes it and asks for a restart.
    EXPECT_EQ(3072, page.sizeBox()->value());
    EXPECT_TRUE(page.apply());
    EXPECT_EQ(3072, imageCacheMegabytes());
}

TEST_F(EditorPreferences, ImageCacheRangeOnSmallAndOddMemory)
{
    struct Case
    {
        int64_t memory;
        int maximum;
    };
    // Three quarters of memory rounded down to 256, never below 256.
    const Case cases[] = {{300, 256}, {1000, 512}, {5999, 4352}};
    for (const Case& c : cases) {
        ksOverrideTotalMemoryMB(c.memory);
        ImageCachePage page;
        page.load();
        EXPECT_EQ(256, page.sizeBox()->minimum()) << c.memory;
        EXPECT_EQ(c.maximum, page.sizeBox()->maximum()) << c.memory;
    }
}

TEST_F(EditorPreferences, ScratchPageRefusesAnUnwritableFolder)
{
    QTemporaryDir temp;
    const QString usable = temp.filePath(QStringLiteral("scratch"));
    ASSERT_TRUE(QDir().mkpath(usable));
    QFile plain(temp.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Permission bits do not stop root: a folder below a plain file can
    // never be written.
    const QString unwritable = temp.filePath(QStringLiteral("plain/below"));
    EXPECT_FALSE(isWritableDirectory(unwritable));
    EXPECT_TRUE(isWritableDirectory(usable));

    setScratchDirectory(usable);
    ScratchFilePage page;
    page.load();
    EXPECT_EQ(usable, page.folderEdit()->text());
    EXPECT_TRUE(page.folderEdit()->isReadOnly());
    EXPECT_FALSE(page.apply()) << "an unchanged folder stores nothing";

    ChooserAnswer chooser;
    // The answer is installed once. The later changes to chooser.folder steer each click, because
    // the function reads the member when the dialog runs.
    KsDialog::setModalAnswer(chooser.answer());
    chooser.folder = unwritable;
    page.changeButton()->click();
    EXPECT_EQ(1, chooser.choosers);
    ASSERT_EQ(1, chooser.warnings.size());
    EXPECT_EQ(QStringLiteral("<p>Unable to write to directory.  Please choose another location.</p>"),
              chooser.warnings.first());
    // The refused folder must not reach the edit field, since apply takes the folder from the
    // page.
    EXPECT_EQ(usable, page.folderEdit()->text());

    chooser.folder.clear();
    page.changeButton()->click();
    EXPECT_EQ(usable, page.folderEdit()->text()) << "a cancelled chooser changes nothing";

    chooser.folder = temp.path();
    page.changeButton()->click();
    // Still one warning, the one from the refused folder, so the writable folder was accepted
    // without a box.
    EXPECT_EQ(1, chooser.warnings.size());
    // Compared in cleaned form, because the same folder can be spelled with extra separators or
    // dots.
    EXPECT_EQ(QDir::cleanPath(temp.path()), page.folderEdit()->text());
    // Choosing a folder only changes the page. The stored scratch folder changes here, and the
    // true result asks for a restart.
    EXPECT_TRUE(page.apply());
    EXPECT_EQ(QDir::cleanPath(temp.path()), scratchDirectory());
}

TEST_F(EditorPreferences, RetinaChangeLaysOutTheWindowWithoutRestart)
{
    KsApplication app;
    KsMainWindow window;
    window.resize(300, 200);
    // The application has to know the window before it can announce a screen change for it.
    app.addMainWindow(&window);
    window.show();
    QList<KsMainWindow*> relayout;
    QObject::connect(&app, &KsApplication::screenChanged, &window,
                     [&](KsMainWindow* changed, int) { relayout << changed; });

    // Both options get a known start value, so the first apply has nothing to change and must not
    // trigger a layout.
    ksSetRetinaEnabled(true);
    ksSetHighDpiScalingMode(1);
    DisplayOptionsPage page;
    page.load();
    EXPECT_TRUE(page.retinaBox()->isChecked());
    EXPECT_TRUE(page.scalingBox()->isChecked());
    EXPECT_FALSE(page.apply());
    EXPECT_EQ(0, relayout.count()) << "nothing changed";

    // The Retina switch takes effect at once through screenChanged, hence one layout, a false
    // result and a window that stays visible.
    page.retinaBox()->setChecked(false);
    EXPECT_FALSE(page.apply());
    ASSERT_EQ(1, relayout.count());
    EXPECT_EQ(&window, relayout.first());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(ksRetinaEnabled());
    EXPECT_FALSE(QSettings().value(QStringLiteral("editor/enable_retina")).toBool());

    page.scalingBox()->setChecked(false);
    EXPECT_TRUE(page.apply()) << "the scaling mode takes a restart";
    EXPECT_EQ(0, ksHighDpiScalingMode(true));
    // The count stays at one: the scaling mode waits for the restart and must not lay out the
    // window now.
    EXPECT_EQ(1, relayout.count());
    // Locals are destroyed in reverse order, so the window goes before the application, which must
    // not keep a pointer to it.
    app.removeMainWindow(&window);
}

TEST_F(EditorPreferences, OddScalingModeIsKeptUnlessChanged)
{
    // Mode 5 is neither of the values the box stands for, 0 and 1. It shows as unchecked, but
    // applying the untouched page must not turn it into 0.
    ksSetHighDpiScalingMode(5);
    DisplayOptionsPage page;
    page.load();
    EXPECT_FALSE(page.scalingBox()->isChecked());
    EXPECT_FALSE(page.apply());
    EXPECT_EQ(5, ksHighDpiScalingMode(true));
}

TEST_F(EditorPreferences, PhotoshopPageRowsAndFallbacks)
{
    QSettings settings;
    // Policy 5 has no row, so the page falls back to row 0 and applying stores 0. The other values
    // have rows: depth 8 is row 0, size factor 2 is row 2 and unit 3 is row 1.
    settings.setValue(QStringLiteral("ps_file_plugin/termination_policy"), 5);
    settings.setValue(QStringLiteral("ps_file_plugin/bit_depth"), 8);
    settings.setValue(QStringLiteral("ps_file_plugin/size_factor"), 2);
    settings.setValue(QStringLiteral("ps_file_plugin/res"), 300);
    settings.setValue(QStringLiteral("ps_file_plugin/res_unit"), 3);
    const KsColorProfileRef hidden(new KsColorProfile(KsColorProfile::BuiltinInternalLinearRGB));
    setPsFilePluginIccProfile(hidden);

    PSFilePluginPage page;
    page.load();
    EXPECT_EQ(0, page.windowCombo()->currentIndex());
    EXPECT_EQ(0, page.bitDepthCombo()->currentIndex());
    EXPECT_EQ(2, page.sizeCombo()->currentIndex());
    EXPECT_EQ(QStringLiteral("300"), page.resolutionEdit()->text());
    EXPECT_EQ(1, page.unitCombo()->currentIndex());
    // A profile that is not offered comes first and is selected.
    ASSERT_GT(page.profiles().size(), 1);
    // Compares pointers, so an equal copy of the profile would not do; the page has to carry the
    // very object through load and apply.
    EXPECT_EQ(hidden.get(), page.profiles().first().get());
    EXPECT_EQ(0, page.colorSpaceCombo()->currentIndex());
    EXPECT_EQ(hidden->description(), page.colorSpaceCombo()->itemText(0));
    // Rows and profiles must match one to one, because the row number selects the profile.
    EXPECT_EQ(page.profiles().size(), page.colorSpaceCombo()->count());

    // An empty resolution keeps the stored one.
    page.resolutionEdit()->clear();
    EXPECT_FALSE(page.apply());
    EXPECT_EQ(0, psFilePluginTerminationPolicy());
    EXPECT_EQ(8, psFilePluginBitDepth());
    EXPECT_EQ(2, psFilePluginSizeFactor());
    // The empty field must not be read as a resolution of 0.
    EXPECT_EQ(300, psFilePluginResolution());
    EXPECT_EQ(3, psFilePluginResolutionUnit());
    EXPECT_EQ(hidden.get(), psFilePluginIccProfile().get());

    page.windowCombo()->setCurrentIndex(2);
    page.bitDepthCombo()->setCurrentIndex(1);
    page.resolutionEdit()->setText(QStringLiteral("72"));
    // The row is not the stored number: unit row 0 stores 2 and row 1 stores 3, just as depth row
    // 1 stores 16.
    page.unitCombo()->setCurrentIndex(0);
    page.apply();
    EXPECT_EQ(2, psFilePluginTerminationPolicy());
    EXPECT_EQ(16, psFilePluginBitDepth());
    EXPECT_EQ(72, psFilePluginResolution());
    EXPECT_EQ(2, psFilePluginResolutionUnit());
}

TEST_F(EditorPreferences, PhotoshopRawBoxFollowsCr2InAnyCase)
{
    struct Case
    {
        QStringList extensions;
        bool raw;
    };
    const Case cases[] = {{{QStringLiteral("CR2")}, true},
                          {{QStringLiteral("jpg"), QStringLiteral("cR2")}, true},
                          {{QStringLiteral("nef"), QStringLiteral("jpg")}, false},
                          {{}, false}};
    for (const Case& c : cases) {
        // The raw box is derived from the list of extensions. One entry that equals CR2 in any mix
        // of cases is enough, while another raw type such as nef does not count.
        setPsFormatPluginFileExtensions(c.extensions);
        PSFilePluginPage page;
        page.load();
        EXPECT_EQ(c.raw, page.rawBox()->isChecked()) << c.extensions.join(',').toStdString();
    }

    // Starts from an empty list so that the three file types are off. Only raw and TIFF are
    // ticked, and JPEG has to stay off after apply.
    setPsFormatPluginFileExtensions({});
    PSFilePluginPage page;
    page.load();
    page.rawBox()->setChecked(true);
    page.tiffBox()->setChecked(true);
    page.apply();
    EXPECT_TRUE(psFormatPluginOpensRaw());
    EXPECT_FALSE(psFormatPluginOpensJpeg());
    EXPECT_TRUE(psFormatPluginOpensTiff());
}

// Writes one PNG per page for a look by eye and checks only that saving works. It runs only when
// the environment variable names a folder.
TEST_F(EditorPreferences, Screenshot)
{
    const QByteArray dir = qgetenv("SORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "SORVANE_SCREENSHOT_DIR not set";
    KsPreferencesDlg dialog;
    dialog.addPage(new MiscPage, QStringLiteral("General"));
    dialog.addPage(new ImageCachePage, QStringLiteral("Image cache"));
    dialog.addPage(new ScratchFilePage, QStringLiteral("Scratch file"));
    dialog.addPage(new PSFilePluginPage, QStringLiteral("Photoshop"));
    dialog.addPage(new DisplayOptionsPage, QStringLiteral("Display"));
    // The names are matched to the pages by index, so they must keep the order of the addPage
    // calls and there must be one for each page.
    const char* names[] = {"misc", "image_cache", "scratch_file", "ps_plugin", "display_options"};
    // The pages do not get their values from being added; without load the pictures would miss the
    // stored settings.
    for (int i = 0; i < dialog.pageCount(); ++i)
        dialog.page(i)->load();
    dialog.resize(760, 520);
    dialog.show();
    for (int i = 0; i < dialog.pageCount(); ++i) {
        dialog.setCurrentPage(i);
        // The event loop has to lay out and paint the new page before it is grabbed.
        processEvents(100);
        EXPECT_TRUE(dialog.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/prefs_%1.png").arg(names[i])));
    }
}
