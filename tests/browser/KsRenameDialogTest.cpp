/*
 * Runs the rename dialog over small files in a temporary folder and checks the template it
 * returns, the rows it offers, its example and preview, and what it stores. A single modal answer
 * handles the dialog and the boxes it opens: m_person and m_editor act as the person, while
 * messages and preview lines are recorded for the test to compare. Two stores outlive a dialog
 * object: the template history in the settings and the sequence and project of the RenameDlg
 * context. Tests that run twice rely on what the earlier run left in them.
 */
#include "BrowserFoldersFixture.h"

#include "browser/KsRenameDialog.h"
#include "formats/imageio/KsImageIODefaults.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsListBox.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsTemplateEditor.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QTest>

#include <functional>

namespace {

const QString kHistory = QStringLiteral("rename_dlg/file_history");

// Writes the history as a settings array with one fname value per element, the layout
// readHistory() reads back. Nothing is filtered, so a test can plant empty and duplicate texts.
void writeHistory(const QStringList& texts)
{
    QSettings settings;
    settings.beginWriteArray(kHistory, texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("fname"), texts.at(i));
    }
    settings.endArray();
}

QStringList readHistory()
{
    QSettings settings;
    QStringList texts;
    // The size is 0 when no array has been stored, so a missing history reads as an empty list.
    const int size = settings.beginReadArray(kHistory);
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        texts.append(settings.value(QStringLiteral("fname")).toString());
    }
    settings.endArray();
    return texts;
}

// The rename context's state as the program is given it to store.
KsFileTemplateState stored()
{
    // value() gives a default-constructed state when the context has no entry yet, and does not
    // add one.
    return ksImageIODefaults().fileTemplates.value(QStringLiteral("RenameDlg"));
}

// Replaces a line edit's whole text as a person types it.
void typeInto(QLineEdit* edit, const QString& text)
{
    // Real key events are used because setText() would not emit textEdited() as typing does. The
    // text changes with each key, so the dialog also sees the unfinished template on the way. A
    // disabled widget ignores key events, so a field has to be enabled before this can fill it.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

QStringList rowsOf(const KsComboBox* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows.append(list->itemText(i));
    return rows;
}

// The rename dialog run over files of a temporary folder. The answer plays
// the person: m_person works on the rename dialog each time it opens and
// says OK (true) or Cancel; the boxes it opens are recorded and closed,
// and the template editor is answered by m_editor.
class KsRenameDialogTest : public BrowserFoldersFixture
{
protected:
    void TearDown() override
    {
        // The answer installed by run() captures this fixture, so it must not outlive the test.
        KsDialog::setModalAnswer(nullptr);
        BrowserFoldersFixture::TearDown();
    }

    QString makeFile(const QString& name) const
    {
        const QString path = m_root + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The content is no image, so the expected names can draw on the file name but not on data
        // from a picture.
        file.write("bytes");
        return path;
    }

    QString run(KsRenameDialog& dialog, const QStringList& files)
    {
        // The answer is called for nested dialogs too, so it tells them apart by type. Message and
        // list boxes are recorded and accepted at once, which returns control to the rename dialog
        // beneath them. An unset m_person or m_editor means Cancel, as does a dialog of another
        // type, so an unexpected one cannot leave a test waiting.
        KsDialog::setModalAnswer([this](QDialog* shown) {
            if (auto* box = qobject_cast<KsMessageBox*>(shown)) {
                m_errors.append(box->message());
                return int(KsDialog::Yes);
            }
            if (auto* box = qobject_cast<KsListBox*>(shown)) {
                m_boxTitles.append(box->windowTitle());
                QStringList lines;
                for (int i = 0; i < box->list()->count(); ++i)
                    lines.append(box->list()->item(i)->text());
                m_boxLines.append(lines);
                return int(KsDialog::Yes);
            }
            if (auto* editor = qobject_cast<KsTemplateEditor*>(shown))
                return m_editor && m_editor(*editor) ? int(KsDialog::Yes) : int(KsDialog::Cancel);
            if (auto* rename = qobject_cast<KsRenameDialog*>(shown)) {
                // Counted before m_person is called, so the callback sees 1 at the first opening
                // and 2 when the dialog opens again after a refusal.
                ++m_runs;
                return m_person && m_person(*rename) ? int(KsDialog::Yes) : int(KsDialog::Cancel);
            }
            return int(KsDialog::Cancel);
        });
        return dialog.run(nullptr, files);
    }

    std::function<bool(KsRenameDialog&)> m_person;
    std::function<bool(KsTemplateEditor&)> m_editor;
    // The records add up over several calls of run(); a test that needs them for one call clears
    // them itself.
    QStringList m_errors;
    QStringList m_boxTitles;
    QList<QStringList> m_boxLines;
    int m_runs = 0;
};

} // namespace

TEST_F(KsRenameDialogTest, PromptDependsOnTheNumberOfFilesAndAPlainNameComesBackUnchanged)
{
    const QString a = makeFile("IMG_0001.CR2");
    const QString b = makeFile("IMG_0002.CR2");
    KsRenameDialog dialog(QStringLiteral("RenameDlg"));
    QStringList prompts;
    m_person = [&](KsRenameDialog& d) {
        // The prompt is read while the dialog is open, once for one file and once for two. The
        // same dialog object serves both runs, so the prompt has to be set per run and not just at
        // construction.
        prompts.append(d.promptLabel()->text());
        typeInto(d.templateEdit(), QStringLiteral("Holiday"));
        return true;
    };
    EXPECT_EQ(run(dialog, {a}), QStringLiteral("Holiday"));
    EXPECT_EQ(run(dialog, {a, b}), QStringLiteral("Holiday"));
    EXPECT_EQ(prompts, QStringList({"Enter a file name, or specify a naming template:",
                                    "Specify a file naming template:"}));
    EXPECT_EQ(dialog.windowTitle().isEmpty(), false);
    EXPECT_EQ(dialog.title(), QStringLiteral("Rename images"));
}

TEST_F(KsRenameDialogTest, FirstRunOffersTheVersionTemplateAndLaterRunsTheLastText)
{
    const QString a = makeFile("IMG_0001.CR2");
    KsRenameDialog dialog(QStringLiteral("RenameDlg"));
    QString shown;
    QString example;
    m_person = [&](KsRenameDialog& d) {
        // The offered text and its example have to be read before typing, which replaces both.
        shown = d.templateList()->currentText();
        example = d.exampleLabel()->text();
        typeInto(d.templateEdit(), QStringLiteral("Trip_{Seq3}"));
        return true;
    };
    EXPECT_EQ(run(dialog, {a}), QStringLiteral("Trip_{Seq3}"));
    EXPECT_EQ(shown, QStringLiteral("{FileName}_v{Uniq1}"));
    EXPECT_EQ(example, QStringLiteral("Example:  IMG_0001.CR2  -->  IMG_0001_v1.CR2"));
    EXPECT_EQ(readHistory(), QStringList({"Trip_{Seq3}"}));

    // The next run shows the text as a row of its own and selects it; OK
    // with a built-in keeps the earlier text in the history behind it.
    KsRenameDialog again(QStringLiteral("RenameDlg"));
    QStringList rows;
    m_person = [&](KsRenameDialog& d) {
        shown = d.templateList()->currentText();
        rows = rowsOf(d.templateList());
        // Row 0 is the built-in {FileName}. Choosing it should put it at the front of the history,
        // ahead of the text that was there.
        d.templateList()->setCurrentIndex(0);
        return true;
    };
    EXPECT_EQ(run(again, {a}), QStringLiteral("{FileName}"));
    EXPECT_EQ(shown, QStringLiteral("Trip_{Seq3}"));
    QStringList expected = KsTemplateEditor::builtInFileTemplates();
    expected << KsComboBox::separatorText() << "Trip_{Seq3}";
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(readHistory(), QStringList({"{FileName}", "Trip_{Seq3}"}));
}

TEST_F(KsRenameDialogTest, HistoryRowsSkipBuiltInsInAnyCaseAndStayAtTwenty)
{
    const QString a = makeFile("IMG_0001.CR2");
    // With the 25 texts added below there are 30 elements, of which the first twenty are these
    // five and T0 to T14. Two of the five equal built-ins apart from letter case, one is empty and
    // one repeats Mine, so 16 rows remain: Mine and T0 to T14. Typing Fresh then makes 17 saved
    // elements.
    QStringList history = {"{filename}_{iso}", "", "Mine", "{PROJECT}_{SEQ4}", "Mine"};
    for (int i = 0; i < 25; ++i)
        history.append(QStringLiteral("T%1").arg(i));
    writeHistory(history);
    KsRenameDialog dialog(QStringLiteral("RenameDlg"));
    QStringList rows;
    QString shown;
    m_person = [&](KsRenameDialog& d) {
        rows = rowsOf(d.templateList());
        shown = d.templateList()->currentText();
        typeInto(d.templateEdit(), QStringLiteral("Fresh"));
        return true;
    };
    run(dialog, {a});
    // Only the first twenty stored elements are read.
    QStringList expected = KsTemplateEditor::builtInFileTemplates();
    expected << KsComboBox::separatorText() << "Mine";
    for (int i = 0; i < 15; ++i)
        expected.append(QStringLiteral("T%1").arg(i));
    EXPECT_EQ(rows, expected);
    // The first stored element is {filename}_{iso}. It gets no row of its own, so the built-in
    // that matches it without regard to case is selected, in the built-in's spelling.
    EXPECT_EQ(shown, QStringLiteral("{FileName}_{ISO}"));
    const QStringList saved = readHistory();
    ASSERT_EQ(saved.size(), 17);
    EXPECT_EQ(saved.mid(0, 3), QStringList({"Fresh", "Mine", "T0"}));
    EXPECT_EQ(saved.last(), QStringLiteral("T14"));

    // A longer list of rows is cut at twenty elements.
    KsRenameDialog again(QStringLiteral("RenameDlg"));
    m_person = [&](KsRenameDialog& d) {
        // The rows after the separator are now Fresh, Mine and T0 to T14, 17 in all. With Last in
        // front that makes 18, so of the ten added here just Extra0 and Extra1 fit within twenty.
        for (int i = 0; i < 10; ++i)
            d.templateList()->addItem(QStringLiteral("Extra%1").arg(i));
        typeInto(d.templateEdit(), QStringLiteral("Last"));
        return true;
    };
    run(again, {a});
    const QStringList cut = readHistory();
    ASSERT_EQ(cut.size(), 20);
    EXPECT_EQ(cut.mid(0, 3), QStringList({"Last", "Fresh", "Mine"}));
    EXPECT_EQ(cut.last(), QStringLiteral("Extra1"));
}

TEST_F(KsRenameDialogTest, FieldsAreEnabledByTheTokensThatUseThem)
{
    const QString a = makeFile("IMG_0001.CR2");
    struct Case
    {
        QString text;
        bool sequence;
        bool project;
    };
    // The tokens count in any letter case, and {seq} counts without a digit too. The rows
    // alternate between enabled and disabled states, so a field that never switched back would be
    // caught.
    const Case cases[] = {{"{Seq3}", true, false},
                          {"x_{sEQ3}", true, false},
                          {"{FileName}", false, false},
                          {"{project}_{seq}", true, true},
                          {"{Project}", false, true}};
    KsRenameDialog dialog(QStringLiteral("RenameDlg"));
    m_person = [&](KsRenameDialog& d) {
        for (const Case& c : cases) {
            typeInto(d.templateEdit(), c.text);
            EXPECT_EQ(d.sequenceStartField()->isEnabled(), c.sequence) << c.text.toStdString();
            EXPECT_EQ(d.sequenceStartLabel()->isEnabled(), c.sequence) << c.text.toStdString();
            EXPECT_EQ(d.projectField()->isEnabled(), c.project) << c.text.toStdString();
            EXPECT_EQ(d.projectLabel()->isEnabled(), c.project) << c.text.toStdString();
        }
        // Cancel keeps these trial templates out of the history.
        return false;
    };
    run(dialog, {a});
}

TEST_F(KsRenameDialogTest, PreviewCountsEveryFileWithoutMovingTheStoredSequence)
{
    const QStringList files = {makeFile("a.CR2"), makeFile("b.NEF"), makeFile("c.jpg")};
    KsRenameDialog dialog(QStringLiteral("RenameDlg"));
    QString example;
    m_person = [&](KsRenameDialog& d) {
        // The template comes first because its tokens enable the project and sequence fields;
        // typed in the other order, the values below would be ignored.
        typeInto(d.templateEdit(), QStringLiteral("{Project}_{Seq4}"));
        typeInto(d.projectField(), QStringLiteral("Trip"));
        typeInto(d.sequenceStartField(), QStringLiteral("5"));
        example = d.exampleLabel()->text();
        d.previewButton()->click();
        // The second click must give the same lines as the first. If the preview advanced the real
        // counter, this list would start at 0008 instead of 0005.
        d.previewButton()->click();
        return false;
    };
    EXPECT_TRUE(run(dialog, files).isNull());
    EXPECT_EQ(example, QStringLiteral("Example:  a.CR2  -->  Trip_0005.CR2"));
    const QStringList lines = {"a.CR2  -->  Trip_0005.CR2", "b.NEF  -->  Trip_0006.NEF", "c.jpg  -->  Trip_0007.jpg"};
    EXPECT_EQ(m_boxTitles, QStringList({"Renaming preview", "Renaming preview"}));
    EXPECT_EQ(m_boxLines, QList<QStringList>({lines, lines}));
    // Cancel stores no history, but the typed values stay in the context.
    EXPECT_EQ(stored().sequence, 5);
    EXPECT_EQ(stored().project, QStringLiteral("Trip"));
    EXPECT_TRUE(readHistory().isEmpty());

    // The next run starts from the stored values; OK stores them once more
    // with an empty source root.
    ksUpdateImageIODefaults(
        [this](KsImageIODefaults& d) { d.fileTemplates[QStringLiteral("RenameDlg")].sourceRoot = m_root; });
    QStringList fields;
    m_person = [&](KsRenameDialog& d) {
        fields << d.projectField()->text() << d.sequenceStartField()->text();
        // An emptied start field is stored as 0, not as the earlier 5.
        d.sequenceStartField()->clear();
        return true;
    };
    // The cancelled run left no history, so the dialog offers its first-run template again.
    EXPECT_EQ(run(dialog, files), QStringLiteral("{FileName}_v{Uniq1}"));
    EXPECT_EQ(fields, QStringList({"Trip", "5"}));
    EXPECT_EQ(stored().sequence, 0);
    EXPECT_EQ(stored().sourceRoot, QString());
}

TEST_F(KsRenameDialogTest, ExampleShowsFallbackWordsForMissingValues)
{
    const QString scan = makeFile("scan.tif");
    KsRenameDialog dialog(QStringLiteral("RenameDlg"));
    QString example;
    m_person = [&](KsRenameDialog& d) {
        typeInto(d.templateEdit(), QStringLiteral("{FileNumber}"));
        example = d.exampleLabel()->text();
        return false;
    };
    run(dialog, {scan});
    // The name scan holds no digits, so the file number has nothing to show and the fallback word
    // takes its place; the extension is still appended.
    EXPECT_EQ(example, QStringLiteral("Example:  scan.tif  -->  NoFileNumber.tif"));
    // Without files the example is made for an empty path.
    run(dialog, {});
    // m_person runs again here and overwrites example. An empty path has neither a name nor an
    // extension, which leaves four spaces before the arrow and a bare dot at the end.
    EXPECT_EQ(example, QStringLiteral("Example:    -->  NoFileNumber."));
}

TEST_F(KsRenameDialogTest, NameWithASeparatorIsRefusedAndTheDialogOpensAgain)
{
    const QString a = makeFile("IMG_0001.CR2");
    const QString b = makeFile("IMG_0002.CR2");
    // The separator comes in three ways: typed as a slash, brought in by the value of a token, and
    // typed as a backslash. The second has no separator in the template itself, so a check of the
    // typed text alone would miss it.
    const QString texts[] = {"trip/{FileName}", "{FolderPath}_{FileName}", "a\\b"};
    for (const QString& text : texts) {
        KsRenameDialog dialog(QStringLiteral("RenameDlg"));
        m_errors.clear();
        m_runs = 0;
        m_person = [&](KsRenameDialog& d) {
            // The first opening gets the bad text and the second a good one. Without the switch
            // the dialog would be refused and opened again without end.
            typeInto(d.templateEdit(), m_runs == 1 ? text : QStringLiteral("Fixed_{Seq2}"));
            return true;
        };
        EXPECT_EQ(run(dialog, {a, b}), QStringLiteral("Fixed_{Seq2}")) << text.toStdString();
        EXPECT_EQ(m_runs, 2);
        ASSERT_EQ(m_errors.size(), 1);
        EXPECT_TRUE(m_errors.first().contains(QStringLiteral("is invalid"))) << m_errors.first().toStdString();
        // The refused text is not stored; the validation counted in trial mode.
        EXPECT_EQ(readHistory().value(0), QStringLiteral("Fixed_{Seq2}"));
        EXPECT_FALSE(readHistory().contains(text));
    }
    // The errors are cleared at the start of each round, so this is the message for the last text.
    // The literal holds one backslash, and the name is quoted without an extension.
    EXPECT_EQ(m_errors.first(), QStringLiteral("<p>The name 'a\\b' is invalid</p>"));
    // Validation and acceptance ran for two files in each round, and the stored start is still 1;
    // real counting would have moved it on.
    EXPECT_EQ(stored().sequence, 1);
}

TEST_F(KsRenameDialogTest, EditButtonPutsTheEditedTemplateIntoTheList)
{
    const QString a = makeFile("IMG_0042.CR2");
    KsRenameDialog dialog(QStringLiteral("RenameDlg"));
    QString editorStart;
    QString editorExample;
    QStringList afterEdits;
    bool editorOk = true;
    m_editor = [&](KsTemplateEditor& e) {
        editorStart = e.templateEdit()->text();
        typeInto(e.templateEdit(), QStringLiteral("{Project}_{Seq2}"));
        editorExample = e.exampleLabel()->text();
        return editorOk;
    };
    m_person = [&](KsRenameDialog& d) {
        // The sequence field takes keys just while the template has a sequence token, so this
        // template is typed first to let the 3 in. The next one has no such token and disables the
        // field again, which shows that the editor still gets the start value.
        typeInto(d.templateEdit(), QStringLiteral("{FileName}_{Seq}"));
        typeInto(d.sequenceStartField(), QStringLiteral("3"));
        typeInto(d.templateEdit(), QStringLiteral("{FileName}_x"));
        d.editButton()->click();
        afterEdits.append(d.templateEdit()->text());
        // m_editor reads this variable by reference, so the second editor is cancelled and its
        // text must not replace the one in the dialog.
        editorOk = false;
        typeInto(d.templateEdit(), QStringLiteral("kept"));
        d.editButton()->click();
        afterEdits.append(d.templateEdit()->text());
        return false;
    };
    run(dialog, {a});
    // The editor opens twice and overwrites this each time, so what remains is the template the
    // second one started with.
    EXPECT_EQ(editorStart, QStringLiteral("kept"));
    EXPECT_EQ(afterEdits, QStringList({"{Project}_{Seq2}", "kept"}));
    // The project field is empty, so the editor's example uses MyProject.
    EXPECT_EQ(editorExample, QStringLiteral("  Example: MyProject_03.CR2"));
}
