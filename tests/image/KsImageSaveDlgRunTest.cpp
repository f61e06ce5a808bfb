/*
 * Runs the save dialog from start to finish in its different modes and checks what it writes to
 * the output settings, the settings store and the disk. A scripted Person stands in for the user:
 * the modal handler fills the form, presses a button and answers the boxes raised meanwhile. The
 * history tests skip the form and call the load and save methods directly after setting a run
 * context. QSettings and the browser hook are shared by the process, so the fixture resets them,
 * and the files live in a temporary directory.
 */
#include "widgets/WidgetTestApp.h"

#include "image/dialogs/KsImageSaveDlg.h"
#include "image/manager/KsBrowserHook.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsMessageBox.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The dialog with its controls in reach of the tests.
class RunDialog : public KsImageSaveDlg
{
public:
    using KsImageSaveDlg::m_bitDepth;
    using KsImageSaveDlg::m_compression;
    using KsImageSaveDlg::m_fileName;
    using KsImageSaveDlg::m_folder;
    using KsImageSaveDlg::m_format;
    using KsImageSaveDlg::m_project;
    using KsImageSaveDlg::m_seqStart;
    using KsImageSaveDlg::m_subfolder;
    using KsImageSaveDlg::setRunContext;
};

// Separators are included with their text, so expected lists have to name them as well.
QStringList entriesOf(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

void storeArray(const QString& array, const QString& key, const QStringList& entries)
{
    QSettings s;
    // Passing the size up front writes it even for an empty list, which then reads back as an
    // array of no entries.
    s.beginWriteArray(array, int(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        s.setArrayIndex(i);
        s.setValue(key, entries.at(i));
    }
    s.endArray();
}

QStringList storedArray(const QString& array, const QString& key)
{
    QSettings s;
    // An array that was never written has size 0 and gives an empty list.
    const int n = s.beginReadArray(array);
    QStringList entries;
    for (int i = 0; i < n; ++i) {
        s.setArrayIndex(i);
        entries.append(s.value(key).toString());
    }
    s.endArray();
    return entries;
}

// Every key of the settings store with its value.
QMap<QString, QVariant> storeContents()
{
    QSettings s;
    QMap<QString, QVariant> all;
    for (const QString& key : s.allKeys())
        all.insert(key, s.value(key));
    return all;
}

// Fills the form as a person would and presses a button; boxes that the
// form raises are recorded and answered with the box button given.
struct Person
{
    // May be left empty, in which case the button is pressed on the form as the dialog prepared
    // it.
    std::function<void(RunDialog*)> fill;
    QString press = QStringLiteral("OK");
    QString boxAnswer = QStringLiteral("Yes");
    // Collected over the whole life of the object, so a Person used for two runs holds the boxes
    // of both.
    QStringList boxes;
    // Stays -1 when no form was shown, which is how a test recognises a silent run.
    int formResult = -1;
};

// The handler keeps a reference, so the Person must outlive the run.
KsDialog::ModalAnswer acting(Person& person)
{
    return [&person](QDialog* d) {
        // RunDialog has no Q_OBJECT macro, which qobject_cast requires of its target, so the form
        // is recognised by dynamic_cast.
        if (auto* form = dynamic_cast<RunDialog*>(d)) {
            if (person.fill)
                person.fill(form);
            // Boxes raised by the button come back into this same handler before click() returns,
            // so they are already recorded and answered when the result is read.
            buttonNamed(form, person.press)->click();
            person.formResult = form->result();
            // When a check refuses OK, the form has not been accepted and its result says so.
            // Returning it ends the run instead of waiting for another try.
            return form->result();
        }
        auto* box = qobject_cast<KsMessageBox*>(d);
        // A dialog that is not a KsMessageBox is recorded as an empty string, so it still counts
        // in the tests that expect a number of boxes or none.
        person.boxes.append(box ? box->message() : QString());
        if (QAbstractButton* b = buttonNamed(d, person.boxAnswer))
            b->click();
        else if (QAbstractButton* ok = buttonNamed(d, QStringLiteral("OK")))
            ok->click();
        return d->result();
    };
}

class KsImageSaveDlgRunTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { widgetTestApp(); }
    void SetUp() override
    {
        QSettings().clear();
        dlg = std::make_unique<RunDialog>();
        // Symbolic links in the temporary path are resolved, so that the expected strings match
        // paths in their canonical form.
        root = QDir(dir.path()).canonicalPath();
        source = root + QStringLiteral("/IMG_0042.CR2");
        // Opening for writing creates an empty file; the folder and overwrite checks need a source
        // that exists.
        QFile(source).open(QIODevice::WriteOnly);
        ksSetBrowserHook(KsBrowserHook());
    }
    void TearDown() override
    {
        dlg.reset();
        // A test's hook may refer to locals of its body, which are gone by now, so an empty one
        // replaces it.
        ksSetBrowserHook(KsBrowserHook());
    }

    // The output fields are left at their defaults, so whatever they hold after a run was put
    // there by the dialog.
    KsOutputSettings record() const
    {
        KsOutputSettings s;
        s.path = source;
        s.width = 6000;
        s.height = 4000;
        return s;
    }
    // Creates the folder and returns it with a slash at the end, the form in which the folder list
    // shows its entries.
    QString folder(const QString& name) const
    {
        const QString path = root + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path + QLatin1Char('/');
    }
    bool run(Person& person, KsOutputSettings& settings, int mode = 0,
             const QString& group = QStringLiteral("image_save_dlg"))
    {
        ModalAnswerScope answer(acting(person));
        return dlg->runDialog(nullptr, settings, group, mode);
    }
    // Sets the group and the source without showing the form. An empty path stands for a run with
    // no source image.
    void startHistoryRun(const QString& path)
    {
        KsOutputSettings s;
        s.path = path;
        dlg->setRunContext(QStringLiteral("image_save_dlg"), 0, s);
    }

    QTemporaryDir dir;
    QString root;
    QString source;
    std::unique_ptr<RunDialog> dlg;
};

const QString kFolders = QStringLiteral("image_save_dlg/folder_history");

} // namespace

TEST_F(KsImageSaveDlgRunTest, FolderHistoryLoading)
{
    startHistoryRun(source);
    dlg->loadFolderHistory();
    // With nothing stored, the list still offers the folder of the source after the fixed label
    // and the separator.
    EXPECT_EQ(entriesOf(dlg->m_folder),
              QStringList({"Save to original folder", KsComboBox::separatorText(), root + "/"}));
    EXPECT_EQ(dlg->m_folder->currentIndex(), 0);

    // Six existing folders and no source: the first five, then all sorted.
    QStringList six;
    // The order is deliberately unsorted, so that the recent part of the list (f, b, e, a, d)
    // cannot be mistaken for the sorted one.
    for (const char* name : {"f", "b", "e", "a", "d", "c"})
        six << folder(QLatin1String(name));
    storeArray(kFolders, QStringLiteral("folder"), six);
    startHistoryRun(QString());
    dlg->loadFolderHistory();
    QStringList sorted = six;
    std::sort(sorted.begin(), sorted.end());
    // Two fixed entries, five recent ones, a separator and six sorted ones make fourteen. The
    // selection at 2 is the most recent folder, "f".
    EXPECT_EQ(entriesOf(dlg->m_folder), QStringList({"Save to original folder", KsComboBox::separatorText()})
                                            + six.mid(0, 5) + QStringList({KsComboBox::separatorText()}) + sorted);
    EXPECT_EQ(dlg->m_folder->currentIndex(), 2);

    // A deleted first folder is dropped and the first entry selected.
    QDir(six.first()).removeRecursively();
    startHistoryRun(source);
    dlg->loadFolderHistory();
    EXPECT_FALSE(entriesOf(dlg->m_folder).contains(six.first()));
    EXPECT_EQ(dlg->m_folder->currentIndex(), 0);
}

TEST_F(KsImageSaveDlgRunTest, FolderHistorySavingAndLimits)
{
    QStringList many;
    for (int i = 0; i < 25; ++i)
        many << folder(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0')));
    storeArray(kFolders, QStringLiteral("folder"), many);
    startHistoryRun(source);
    dlg->loadFolderHistory();
    dlg->saveFolderHistory();
    const QStringList stored = storedArray(kFolders, QStringLiteral("folder"));
    // Of the 25 folders, 20 are kept. The separators of the list must not be stored as if they
    // were folders.
    EXPECT_EQ(stored.size(), 20);
    EXPECT_FALSE(stored.join(QString()).contains(QStringLiteral("-----")));

    // "Save to original folder" is stored as its label, and dropped again.
    dlg->m_folder->setCurrentIndex(0);
    dlg->saveFolderHistory();
    // The label gets a slash like a real folder. Loading it back must not add a second such entry,
    // and entry 0 is selected.
    EXPECT_EQ(storedArray(kFolders, QStringLiteral("folder")).value(0), QStringLiteral("Save to original folder/"));
    dlg->loadFolderHistory();
    EXPECT_EQ(dlg->m_folder->currentIndex(), 0);

    // A damaged store that claims millions of entries is read no further
    // than a history reaches.
    QSettings().setValue(kFolders + QStringLiteral("/size"), 50000000);
    dlg->loadFolderHistory();
    // The bound follows the layout of the list: two fixed entries, a recent part, a separator and
    // a sorted part, 44 at the most.
    EXPECT_LE(dlg->m_folder->count(), 2 + 20 + 1 + 21);
}

TEST_F(KsImageSaveDlgRunTest, SubfolderAndFileHistories)
{
    storeArray(QStringLiteral("image_save_dlg/subfolder_history"), QStringLiteral("subfolder"),
               {"web", "print/", "WEB", ""});
    storeArray(QStringLiteral("image_save_dlg/file_history"), QStringLiteral("fname"), {"", "mine", "{FILENAME}"});
    startHistoryRun(source);
    dlg->loadSubfolderHistory();
    // Loading adds the missing slash, drops "WEB" as a repeat of "web" without regard to case, and
    // drops the stored empty string. The empty entry at 0 belongs to the list itself, and the
    // selection starts at the most recent subfolder behind it.
    EXPECT_EQ(entriesOf(dlg->m_subfolder), QStringList({"", "web/", "print/"}));
    EXPECT_EQ(dlg->m_subfolder->currentIndex(), 1);
    EXPECT_TRUE(dlg->m_subfolder->isItemEnabled(0));

    dlg->loadFileHistory();
    EXPECT_EQ(dlg->m_fileName->currentText(), QStringLiteral("{FileName}_v{Uniq1}"));
    // Eleven entries come before the separator. Of the three stored names just "mine" follows it;
    // the empty one and "{FILENAME}" are dropped.
    EXPECT_EQ(entriesOf(dlg->m_fileName).mid(11), QStringList({KsComboBox::separatorText(), "mine"}));

    dlg->m_fileName->lineEdit()->setText(QStringLiteral("{Project}_{Seq4}"));
    dlg->saveFileHistory();
    // The name in the edit field goes to the front and the earlier "mine" follows. The eleven
    // leading entries are not written to the store.
    EXPECT_EQ(storedArray(QStringLiteral("image_save_dlg/file_history"), QStringLiteral("fname")),
              QStringList({"{Project}_{Seq4}", "mine"}));
}

TEST_F(KsImageSaveDlgRunTest, ModeTwoUsesTheImagesOwnDestination)
{
    KsOutputSettings settings = record();
    settings.outputPath = QStringLiteral("/data/out/shot.TIF");
    settings.outputName = QStringLiteral("shot.TIF");
    settings.quality = 77;
    settings.bitDepth = 32;
    Person nobody;
    EXPECT_TRUE(run(nobody, settings, 2, QStringLiteral("render_config_dlg")));
    // No form appeared, so the values below come from the settings that were passed in.
    EXPECT_EQ(nobody.formResult, -1);
    // The extension keeps its case as the format, and the rest of the name becomes the file name
    // without it.
    EXPECT_EQ(dlg->m_format->currentText(), QStringLiteral("TIF"));
    // Trimmed because the text of a folder entry may carry a space in front.
    EXPECT_EQ(dlg->m_folder->currentText().trimmed(), QStringLiteral("/data/out/"));
    EXPECT_EQ(dlg->m_fileName->lineEdit()->text(), QStringLiteral("shot"));
    EXPECT_TRUE(dlg->m_subfolder->lineEdit()->text().isEmpty());
    EXPECT_EQ(settings.outputPath, QStringLiteral("/data/out/shot.TIF"));
    EXPECT_EQ(settings.bitDepth, 32);

    // Mode 3 ignores it and takes the remembered choices.
    QSettings().setValue(QStringLiteral("render_config_dlg/bit_depth"), 16);
    QSettings().setValue(QStringLiteral("render_config_dlg/prev_fmt"), 5);
    // Set again so that mode 3 does have a name of the image's own to pass over.
    settings.outputName = QStringLiteral("shot.TIF");
    EXPECT_TRUE(run(nobody, settings, 3, QStringLiteral("render_config_dlg")));
    EXPECT_EQ(dlg->m_format->currentText(), QStringLiteral("tif"));
    EXPECT_EQ(settings.bitDepth, 16);
}

TEST_F(KsImageSaveDlgRunTest, ModeZeroWritesTemplateExpansionAndChoices)
{
    Person person;
    person.fill = [](RunDialog* d) {
        d->m_folder->setCurrentIndex(0);
        d->m_subfolder->lineEdit()->setText(QStringLiteral("out"));
        d->m_fileName->lineEdit()->setText(QStringLiteral("{FileName}_v{Uniq1}"));
        d->m_format->setCurrentIndex(1);
        d->m_bitDepth->setCurrentIndex(1);
        // The index is not the stored value: entry 2 comes out as compression 3, and entry 1 of
        // the bit depth list as 8.
        d->m_compression->setCurrentIndex(2);
    };
    KsOutputSettings settings = record();
    std::vector<QString> created;
    KsBrowserHook hook;
    hook.notifyFolderCreated = [&](const QString& f) { created.push_back(f); };
    ksSetBrowserHook(hook);
    ASSERT_TRUE(run(person, settings));
    // The original folder stays a placeholder in the template and is filled in for the path. With
    // root as the source's folder, "{FileName}_v{Uniq1}" becomes "IMG_0042_v1", and the format
    // adds ".jpg".
    EXPECT_EQ(settings.outputTemplate, QStringLiteral("{FolderPath}/out/{FileName}_v{Uniq1}.jpg"));
    EXPECT_EQ(settings.outputPath, root + QStringLiteral("/out/IMG_0042_v1.jpg"));
    EXPECT_EQ(settings.outputName, QStringLiteral("IMG_0042_v1.jpg"));
    EXPECT_EQ(settings.bitDepth, 8);
    EXPECT_EQ(settings.compression, 3);
    // The missing folder was asked for, made and announced once.
    ASSERT_EQ(person.boxes.size(), 1);
    EXPECT_TRUE(person.boxes.first().contains(QStringLiteral("does not exist.  Do you want to create it?")));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/out")).isDir());
    EXPECT_EQ(created, std::vector<QString>({root + QStringLiteral("/out")}));

    QSettings s;
    // This run leaves the bit depth and the compression out of the store, while the format and the
    // quality are remembered.
    EXPECT_FALSE(s.contains(QStringLiteral("image_save_dlg/bit_depth")));
    EXPECT_FALSE(s.contains(QStringLiteral("image_save_dlg/compression")));
    EXPECT_EQ(s.value(QStringLiteral("image_save_dlg/prev_fmt")).toInt(), 1);
    EXPECT_EQ(s.value(QStringLiteral("image_save_dlg/quality")).toInt(), 95);

    // Cancelling leaves every key as it was.
    const auto before = storeContents();
    Person cancelling;
    cancelling.press = QStringLiteral("Cancel");
    cancelling.fill = [](RunDialog* d) { d->m_fileName->lineEdit()->setText(QStringLiteral("other")); };
    KsOutputSettings again = record();
    EXPECT_FALSE(run(cancelling, again));
    EXPECT_EQ(storeContents(), before);
    EXPECT_TRUE(again.outputPath.isEmpty());
}

TEST_F(KsImageSaveDlgRunTest, BatchNumbersTheFilesFromTheAcceptedStart)
{
    Person person;
    person.fill = [](RunDialog* d) {
        d->m_folder->setCurrentIndex(0);
        d->m_fileName->lineEdit()->setText(QStringLiteral("{Project}_{Seq4}"));
        d->m_project->setText(QStringLiteral("Trip"));
        d->m_seqStart->setText(QStringLiteral("7"));
        d->m_format->setCurrentIndex(5);
    };
    KsOutputSettings batch = record();
    ASSERT_TRUE(run(person, batch, 4, QStringLiteral("batch_dlg")));
    // The mode 4 run reports the name for the start number without using that number up, so the
    // first file below is 0007 again.
    EXPECT_EQ(batch.outputName, QStringLiteral("Trip_0007.tif"));
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        KsOutputSettings file = record();
        file.quality = 33;
        // Mode 5 runs without a Person, on the dialog object that accepted the batch. The number
        // rises by one with each of the three runs, and the file's own quality of 33 is left
        // alone.
        EXPECT_TRUE(dlg->runDialog(nullptr, file, QStringLiteral("batch_dlg"), 5));
        names << file.outputName;
        EXPECT_EQ(file.quality, 33);
    }
    EXPECT_EQ(names, QStringList({"Trip_0007.tif", "Trip_0008.tif", "Trip_0009.tif"}));
}

TEST_F(KsImageSaveDlgRunTest, OkChecksKeepTheDialogOpen)
{
    struct Case
    {
        const char* name;
        std::function<void(RunDialog*)> fill;
        int mode;
        const char* boxAnswer;
        // A part of the last box's text; an empty string means that no box may appear.
        const char* message;
        bool accepted;
    };
    const QString out = folder(QStringLiteral("done"));
    QFile(out + QStringLiteral("shot.jpg")).open(QIODevice::WriteOnly);
    // A plain file where a folder would have to be, so that creating "plain.txt/sub" fails.
    QFile(root + QStringLiteral("/plain.txt")).open(QIODevice::WriteOnly);
    auto target = [out](const QString& name, const QString& inFolder = QString()) {
        // The inner function is called long after target() has returned, so it captures by value.
        // Format 1 adds ".jpg", which makes "shot" meet the existing shot.jpg.
        return [=](RunDialog* d) {
            d->setFolder(inFolder.isEmpty() ? out : inFolder);
            d->m_fileName->lineEdit()->setText(name);
            d->m_format->setCurrentIndex(1);
        };
    };
    const Case cases[] = {
        {"empty name", target(QStringLiteral("  ")), 0, "OK", "Please specify a file name.", false},
        {"empty folder",
         [](RunDialog* d) {
             d->m_folder->lineEdit()->setText(QStringLiteral("   "));
             d->m_fileName->lineEdit()->setText(QStringLiteral("x"));
         },
         0, "OK", "Please specify a folder.", false},
        {"existing, no", target(QStringLiteral("shot")), 0, "No", "exists.  Do you want to overwrite it?", false},
        {"existing, yes", target(QStringLiteral("shot")), 0, "Yes", "exists.  Do you want to overwrite it?", true},
        {"existing in batch", target(QStringLiteral("shot")), 4, "Yes", "", true},
        {"missing folder, no", target(QStringLiteral("x"), root + QStringLiteral("/new/deeper")), 0, "No",
         "does not exist.  Do you want to create it?", false},
        {"folder cannot be made", target(QStringLiteral("x"), root + QStringLiteral("/plain.txt/sub")), 0, "Yes",
         "Unable to create folder: ", false},
        {"the source itself", target(QStringLiteral("IMG_0042"), root), 0, "Yes", "is the source image itself", false},
    };
    // The copy has the extension the form will produce, so the name "IMG_0042" in root leads back
    // to the source. The last case must be refused although its box is answered with Yes.
    QFile::copy(source, root + QStringLiteral("/IMG_0042.jpg"));
    for (const Case& c : cases) {
        Person person;
        person.fill = c.fill;
        person.boxAnswer = QLatin1String(c.boxAnswer);
        KsOutputSettings settings = record();
        if (QLatin1String(c.name) == QLatin1String("the source itself"))
            settings.path = root + QStringLiteral("/IMG_0042.jpg");
        EXPECT_EQ(run(person, settings, c.mode, c.mode == 4 ? QStringLiteral("batch_dlg") : QStringLiteral("image_save_dlg")),
                  c.accepted)
            << c.name;
        if (*c.message) {
            ASSERT_FALSE(person.boxes.isEmpty()) << c.name;
            // The last box is the one that matters, because another may come before it: a folder
            // that cannot be made is first asked about and then reported.
            EXPECT_TRUE(person.boxes.last().contains(QLatin1String(c.message))) << c.name << " " << person.boxes.last().toStdString();
        } else {
            EXPECT_TRUE(person.boxes.isEmpty()) << c.name;
        }
    }
    // Answering No must leave the disk untouched, including the parent of the folder that was
    // asked for.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/new")));
}
