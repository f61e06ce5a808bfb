/*
 * Runs the open, save and folder choosers and the preferences dialog, answering each modal run
 * from a callback held by a ModalAnswerScope. For the file dialogs, choosing() notes how the
 * QFileDialog was opened and then picks files or cancels. The folder and filter they remember are
 * kept in QSettings under the name given to the constructor, so the steps within a test build on
 * one another and must stay in order. The preferences test has its pages and its callback write to
 * one log, and compares the order of the entries.
 */
#include "WidgetTestApp.h"

#include "widgets/KsFolderChooser.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsOpenFileDialog.h"
#include "widgets/KsPreferencesDlg.h"
#include "widgets/KsPreferencesPage.h"
#include "widgets/KsSaveFileDialog.h"

#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Creates an empty file, or empties an existing one. A failed ASSERT leaves this function but not
// the test that called it, and it needs a function that returns void.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// How the chooser was set up when it opened, noted before the callback changes its folder or
// filter.
struct SeenChooser
{
    QString folder;
    QString filter;
    bool confirmOverwrite = false;
};

// Picks the files in the chooser, with the filter, and accepts.
KsDialog::ModalAnswer choosing(const QStringList& files, const QString& filter, SeenChooser& seen)
{
    return [=, &seen](QDialog* d) {
        auto* chooser = qobject_cast<QFileDialog*>(d);
        EXPECT_NE(nullptr, chooser);
        // The callback works the chooser through QFileDialog's own methods, which needs Qt's
        // dialog rather than the platform's.
        EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog));
        seen.folder = chooser->directory().absolutePath();
        seen.filter = chooser->selectedNameFilter();
        // Qt's option is the negative one, so it is turned round here.
        seen.confirmOverwrite = !chooser->testOption(QFileDialog::DontConfirmOverwrite);
        // An empty list of files stands for Cancel.
        if (files.isEmpty()) {
            chooser->reject();
            return d->result();
        }
        if (!filter.isEmpty())
            chooser->selectNameFilter(filter);
        // Several files go to selectFile() as one text of quoted names, such as "a.jpg" "b.tif".
        // The names carry no path, so the directory is set first, and the files must share the
        // folder of the first one.
        QStringList quoted;
        for (const QString& f : files)
            quoted << QLatin1Char('"') + QFileInfo(f).fileName() + QLatin1Char('"');
        chooser->setDirectory(QFileInfo(files.first()).absolutePath());
        chooser->selectFile(quoted.join(QLatin1Char(' ')));
        // QFileDialog makes accept() protected, but it is public in QDialog. The call is virtual,
        // so QFileDialog's version still runs.
        static_cast<QDialog*>(chooser)->accept(); // as the Open or Save button does
        return d->result();
    };
}

} // namespace

TEST(KsOpenFileDialog, RemembersFolderAndFilterAndFallsBackWhenTheFolderIsGone)
{
    widgetTestApp();
    // Clears what an earlier run stored, so that the first dialog starts without a memory.
    QSettings().remove(QStringLiteral("open_test"));
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("shots"));
    QDir().mkpath(folder);
    touch(folder + QStringLiteral("/a.jpg"));
    touch(folder + QStringLiteral("/b.tif"));
    const QString filters = QStringLiteral("JPEG (*.jpg);;TIFF (*.tif)");

    SeenChooser seen;
    {
        // Each block makes a new dialog, so whatever one takes over from the last has come through
        // the settings.
        KsOpenFileDialog dialog(QStringLiteral("open_test"));
        dialog.setCaption(QStringLiteral("Open"));
        dialog.setFilter(filters);
        ModalAnswerScope answer(choosing({folder + QStringLiteral("/b.tif")}, QStringLiteral("TIFF (*.tif)"), seen));
        ASSERT_TRUE(dialog.exec(nullptr, root.path()));
        EXPECT_EQ(QDir(root.path()).absolutePath(), seen.folder) << "the given folder";
        EXPECT_EQ(folder + QStringLiteral("/b.tif"), dialog.fileName());
    }
    // What is stored is the folder of the picked file, shots, and not the root folder that the
    // chooser was opened in.
    EXPECT_EQ(folder, QSettings().value(QStringLiteral("open_test/start_dir")).toString());
    EXPECT_EQ(QStringLiteral("TIFF (*.tif)"), QSettings().value(QStringLiteral("open_test/start_filter")).toString());
    {
        KsOpenFileDialog dialog(QStringLiteral("open_test"));
        dialog.setFilter(filters);
        ModalAnswerScope answer(choosing({folder + QStringLiteral("/a.jpg"), folder + QStringLiteral("/b.tif")},
                                         QStringLiteral("JPEG (*.jpg)"), seen));
        // No folder is given, so the remembered one is used. The filter seen is TIFF from the
        // first run, because it is noted before the callback selects JPEG; JPEG is then what this
        // run stores.
        dialog.execMultiple(nullptr);
        EXPECT_EQ(folder, seen.folder) << "the remembered folder";
        EXPECT_EQ(QStringLiteral("TIFF (*.tif)"), seen.filter) << "the remembered filter";
    }
    {
        KsOpenFileDialog dialog(QStringLiteral("open_test"));
        ModalAnswerScope answer(choosing({}, QString(), seen));
        // The chooser is rejected, so there is no file name, and the stored filter must still be
        // JPEG from the run before.
        EXPECT_FALSE(dialog.exec(nullptr));
        EXPECT_TRUE(dialog.fileName().isEmpty());
    }
    EXPECT_EQ(QStringLiteral("JPEG (*.jpg)"), QSettings().value(QStringLiteral("open_test/start_filter")).toString())
        << "a cancelled run remembers nothing";

    // The settings still name this folder, so the next dialog has to notice that it no longer
    // exists.
    QDir(folder).removeRecursively();
    {
        KsOpenFileDialog dialog(QStringLiteral("open_test"));
        ModalAnswerScope answer(choosing({}, QString(), seen));
        dialog.exec(nullptr);
        EXPECT_EQ(QDir::homePath(), seen.folder) << "a removed folder falls back to home";
    }
}

TEST(KsSaveFileDialog, AsksBeforeOverwritingByDefaultAndSharesTheMemory)
{
    widgetTestApp();
    QSettings().remove(QStringLiteral("save_test"));
    QTemporaryDir root;
    SeenChooser seen;
    KsSaveFileDialog dialog(QStringLiteral("save_test"));
    EXPECT_TRUE(dialog.confirmOverwrite());
    dialog.setTitle(QStringLiteral("Save"));
    dialog.setFilters({QStringLiteral("JPEG (*.jpg)"), QStringLiteral("TIFF (*.tif)")});
    dialog.setSelectedFilter(QStringLiteral("TIFF (*.tif)"));
    {
        // The empty filter leaves the chooser on the one selected beforehand, which the check on
        // seen.filter relies on. The file out.tif does not exist yet, so accepting raises no
        // question about overwriting.
        ModalAnswerScope answer(choosing({root.filePath(QStringLiteral("out.tif"))}, QString(), seen));
        ASSERT_TRUE(dialog.exec(nullptr, root.path(), QStringLiteral("out.tif")));
    }
    EXPECT_TRUE(seen.confirmOverwrite);
    EXPECT_EQ(QStringLiteral("TIFF (*.tif)"), seen.filter);
    EXPECT_EQ(root.filePath(QStringLiteral("out.tif")), dialog.selectedFile());
    EXPECT_EQ(QDir(root.path()).absolutePath(), QSettings().value(QStringLiteral("save_test/start_dir")).toString());

    dialog.setConfirmOverwrite(false);
    ModalAnswerScope answer(choosing({}, QString(), seen));
    // With an empty folder argument the dialog goes back to the folder stored by the first run.
    EXPECT_FALSE(dialog.exec(nullptr, QString(), QString()));
    EXPECT_FALSE(seen.confirmOverwrite);
    EXPECT_EQ(QDir(root.path()).absolutePath(), seen.folder) << "the remembered folder";
}

namespace {

// Writes each call to a log shared by the pages of one dialog, so that their order can be
// compared. The log is held by reference and must outlive the page.
class RecordingPage : public KsPreferencesPage
{
public:
    RecordingPage(QString name, bool restart, QStringList& log)
        : m_name(std::move(name))
        , m_restart(restart)
        , m_log(log)
    {
    }
    void load() override { m_log << m_name + QStringLiteral(" load"); }
    bool apply() override
    {
        m_log << m_name + QStringLiteral(" apply");
        // True tells the dialog that the change needs a restart.
        return m_restart;
    }
    void afterApply() override { m_log << m_name + QStringLiteral(" after"); }

private:
    QString m_name;
    bool m_restart;
    QStringList& m_log;
};

} // namespace

TEST(KsPreferencesDlg, LoadsAppliesAndAsksForARestartOnce)
{
    widgetTestApp();
    struct Case
    {
        const char* name;
        bool firstRestarts;
        bool secondRestarts;
        bool ok;
        QStringList log;
    };
    const QStringList loads = {"one load", "two load"};
    // The expected order is by phase, not by page: both pages load, both apply, the restart box
    // comes at most once, then both get afterApply(). Two pages asking for a restart still give
    // one box, and one is enough to bring it up. After Cancel the log holds nothing but the loads.
    const Case cases[] = {
        {"no restart", false, false, true, loads + QStringList{"one apply", "two apply", "one after", "two after"}},
        {"restart", true, true, true,
         loads + QStringList{"one apply", "two apply", "restart box", "one after", "two after"}},
        {"one restart", false, true, true,
         loads + QStringList{"one apply", "two apply", "restart box", "one after", "two after"}},
        {"cancel", true, true, false, loads},
    };
    for (const Case& c : cases) {
        // Declared before the dialog, so that it is still there when the dialog goes, since the
        // pages refer to it.
        QStringList log;
        KsPreferencesDlg dialog;
        dialog.addPage(new RecordingPage(QStringLiteral("one"), c.firstRestarts, log), QStringLiteral("General"),
                       QStringLiteral("app/prefs_general.htm"));
        dialog.addPage(new RecordingPage(QStringLiteral("two"), c.secondRestarts, log), QStringLiteral("Cache"));
        EXPECT_EQ(2, dialog.pageCount());
        // The second page was added later and without a help page, yet the first page's is still
        // the one reported.
        EXPECT_EQ(QStringLiteral("app/prefs_general.htm"), dialog.helpPage());
        // Serves two kinds of dialog: the preferences dialog and the restart box. The box has to
        // be ruled out first, because the cast further down takes the dialog to be the
        // preferences.
        ModalAnswerScope answer([&](QDialog* d) {
            if (auto* box = qobject_cast<KsMessageBox*>(d)) {
                EXPECT_EQ(QStringLiteral("Restart required"), box->title());
                EXPECT_EQ(QStringLiteral("<p>Please restart Sorvane so changes can take effect.</p>"), box->message());
                log << QStringLiteral("restart box");
                // The cast gives both returns of the lambda the type int, which its deduced return
                // type needs.
                return int(KsDialog::Yes);
            }
            EXPECT_EQ(loads, log.mid(0, 2)) << "pages load before the dialog shows";
            auto* prefs = static_cast<KsPreferencesDlg*>(d);
            (c.ok ? prefs->yesButton() : prefs->cancelButton())->click();
            return d->result();
        });
        EXPECT_EQ(c.ok, dialog.run(nullptr)) << c.name;
        EXPECT_EQ(c.log, log) << c.name;
    }
}

TEST(KsFolderChooser, AsksInDirectoryModeWithOrWithoutFilesAndCancelGivesNothing)
{
    widgetTestApp();
    QTemporaryDir root;
    for (const bool dirsOnly : {true, false}) {
        // Starts as the opposite of the expected value, so the check fails if the callback never
        // runs.
        bool shownDirsOnly = !dirsOnly;
        QString caption;
        QString start;
        ModalAnswerScope answer([&](QDialog* d) {
            auto* chooser = qobject_cast<QFileDialog*>(d);
            EXPECT_TRUE(chooser);
            if (!chooser)
                return int(QDialog::Rejected);
            EXPECT_EQ(QFileDialog::Directory, chooser->fileMode());
            EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog));
            shownDirsOnly = chooser->testOption(QFileDialog::ShowDirsOnly);
            caption = chooser->windowTitle();
            start = chooser->directory().absolutePath();
            // In directory mode the folder itself is what gets selected, here the same one that
            // the chooser starts in.
            chooser->selectFile(root.path());
            static_cast<QDialog*>(chooser)->accept();
            return d->result();
        });
        EXPECT_EQ(root.path(), ksChooseFolder(nullptr, QStringLiteral("Pick"), root.path(), dirsOnly));
        EXPECT_EQ(dirsOnly, shownDirsOnly);
        EXPECT_EQ(QStringLiteral("Pick"), caption);
        EXPECT_EQ(QDir(root.path()).absolutePath(), start);
    }
    ModalAnswerScope cancel([](QDialog* d) {
        d->reject();
        return d->result();
    });
    // Cancel shows as an empty path, so callers have to test for that before they use the result.
    EXPECT_TRUE(ksChooseFolder(nullptr, QStringLiteral("Pick"), root.path()).isEmpty());
}
