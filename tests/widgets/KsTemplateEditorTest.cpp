/*
 * Runs the file and folder template editor as a person would use it: a modal answer receives the
 * open dialog, types, clicks or changes options, and ends it with OK or Cancel. The text and the
 * options depend on each other: changing an option rewrites the tokens, while typing or choosing a
 * template only moves the options. User templates live in two QSettings arrays, one for each kind
 * of editor, which the fixture empties before each test. Values are copied out while the dialog
 * runs and compared after it has ended.
 */
#include "WidgetTestApp.h"

#include "support/LibraryDefaults.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsTemplateEditor.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The editor of kind 0 stores its templates in the first array, the one of kind 1 in the second.
const QString kFileArray = QStringLiteral("browser/file_templates");
const QString kFolderArray = QStringLiteral("browser/folder_templates");

// The chosen options: capitalisation, month, dates, sequence digits and
// whether missing text tokens are ignored.
struct OptionState
{
    int caps;
    int month;
    int dates;
    int sequence;
    bool ignore;
    // EXPECT_EQ compares two states with this and prints them with the stream operator below, so a
    // new option has to be added to both.
    bool operator==(const OptionState& o) const
    {
        return caps == o.caps && month == o.month && dates == o.dates && sequence == o.sequence && ignore == o.ignore;
    }
};

std::ostream& operator<<(std::ostream& out, const OptionState& o)
{
    return out << "caps " << o.caps << " month " << o.month << " dates " << o.dates << " seq " << o.sequence
               << " ignore " << o.ignore;
}

OptionState optionsOf(const KsTemplateEditor& editor)
{
    return {editor.capitalizationCombo()->currentIndex(), editor.monthCombo()->currentIndex(),
            editor.datesCombo()->currentIndex(), editor.sequenceCombo()->currentIndex(),
            editor.ignoreMissingBox()->isChecked()};
}

void writeArray(const QString& name, const QStringList& texts)
{
    QSettings settings;
    // Removing the old array first keeps entries of a longer earlier array from staying behind in
    // the settings beyond the new size.
    settings.remove(name);
    settings.beginWriteArray(name, texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("template"), texts.at(i));
    }
    settings.endArray();
}

// The array as stored, empty and repeated entries included.
QStringList readArray(const QString& name)
{
    QSettings settings;
    QStringList texts;
    const int size = settings.beginReadArray(name);
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        texts.append(settings.value(QStringLiteral("template")).toString());
    }
    settings.endArray();
    return texts;
}

// Replaces the whole text as a person types it.
void typeText(KsTemplateEditor& editor, const QString& text)
{
    editor.templateEdit()->selectAll();
    // Key events make the line edit emit textEdited(), which setText() does not, so the editor
    // sees this as a person's edit. On an empty line the Backspace changes nothing.
    QTest::keyClick(editor.templateEdit(), Qt::Key_Backspace);
    QTest::keyClicks(editor.templateEdit(), text);
}

void click(KsTemplateEditor& editor, const QString& label)
{
    QAbstractButton* button = editor.tokenButton(label);
    // A missing button ends only this helper; the calling test goes on with the failure recorded.
    ASSERT_NE(button, nullptr) << label.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

// The point of the line edit where a click puts the cursor at the index.
QPoint pointOfIndex(QLineEdit* edit, int index)
{
    // Tries the pixels from left to right at half height and takes the first one that Qt maps to
    // the index. An index scrolled out of view has no such pixel, which is reported as a failure.
    for (int x = 0; x < edit->width(); ++x) {
        const QPoint point(x, edit->height() / 2);
        if (edit->cursorPositionAt(point) == index)
            return point;
    }
    ADD_FAILURE() << "no point for index " << index;
    return QPoint();
}

class KsTemplateEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgetTestApp();
        // Project, sequence and stored templates outlive an editor, so each test starts from reset
        // defaults and two empty arrays.
        resetLibraryDefaults();
        writeArray(kFileArray, {});
        writeArray(kFolderArray, {});
    }
    void TearDown() override { KsDialog::setModalAnswer(nullptr); }

    // Runs the editor; the person works on it while it runs and says OK
    // (true) or Cancel.
    QString run(KsTemplateEditor& editor, const QString& initialText,
                const std::function<bool(KsTemplateEditor&)>& person)
    {
        // The answer refers to person and to this call's other arguments, so it may serve only
        // while editTemplate() is running.
        ModalAnswerScope answer([&](QDialog* dialog) {
            auto* shown = qobject_cast<KsTemplateEditor*>(dialog);
            // Any other dialog is cancelled at once, so person is handed nothing but a template
            // editor.
            if (!shown)
                return int(KsDialog::Cancel);
            // Yes is the result that the editor takes as OK: only then does editTemplate() return
            // the text and store the template.
            return person(*shown) ? int(KsDialog::Yes) : int(KsDialog::Cancel);
        });
        return editor.editTemplate(nullptr, initialText);
    }

    // Shows the editor active, its line edit holding the focus, as during
    // a person's edit.
    static void showActive(KsTemplateEditor& editor)
    {
        editor.show();
        // A widget gets the keyboard focus only in an active window, so activation is awaited
        // before setFocus(), and the pending events are processed before the test goes on.
        QApplication::setActiveWindow(&editor);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        editor.templateEdit()->setFocus();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(KsTemplateEditorTest, BuiltInFileTemplatesInListOrder)
{
    // Other tests build on this list: its first row is the text shown when none is given,
    // "{FileName}_{ISO}" must not be stored as a user template, and the row
    // "{YYYY}{Mmm}{DD}_{Seq4}" is looked up by its text.
    const QStringList expected = {"{FileName}",
                                  "{FileName}_v{Uniq1}",
                                  "{FileName}{Uniq_v}",
                                  "{Project}_{Seq4}",
                                  "{Project}_{FileNumber}",
                                  "{YYYY}{Mmm}{DD}_{Seq4}",
                                  "{YYYY}{Mmm}{DD}_{FileNumber}",
                                  "{YYYY}{Mmm}{DD}_{Project}_{Seq4}",
                                  "{YYYY}{Mmm}{DD}_{Project}_{FileNumber}",
                                  "{FileName}_{FocalLen}_{Aperture}",
                                  "{FileName}_{ISO}"};
    EXPECT_EQ(KsTemplateEditor::builtInFileTemplates(), expected);
}

TEST_F(KsTemplateEditorTest, OkGivesTheTypedTextAndCancelANullOne)
{
    QTemporaryDir dir;
    KsTemplateEditor editor(0);
    // The file is never created; its path alone supplies the name and the extension of the
    // example.
    editor.setSamplePath(dir.filePath(QStringLiteral("IMG_0042.CR2")));
    editor.setSourceRoot(QString());
    editor.setSequenceStart(7);
    editor.setProject(QStringLiteral("Trip"));
    QString title, initial, example;
    const QString result = run(editor, QStringLiteral("{FileName}"), [&](KsTemplateEditor& e) {
        title = e.title();
        initial = e.templateEdit()->text();
        // The example resolves token by token: the project "Trip", the sequence 7 padded to three
        // digits as "007", the sample's name without its extension, and then that extension.
        typeText(e, QStringLiteral("{Project}_{Seq3}_{FileName}"));
        example = e.exampleLabel()->text();
        return true;
    });
    EXPECT_EQ(result, QStringLiteral("{Project}_{Seq3}_{FileName}"));
    EXPECT_EQ(title, QStringLiteral("Edit file name template"));
    EXPECT_EQ(initial, QStringLiteral("{FileName}"));
    // Counting in the example leaves the stored sequence where it was set.
    EXPECT_EQ(example, QStringLiteral("  Example: Trip_007_IMG_0042.CR2"));
    EXPECT_EQ(ksImageIODefaults().fileTemplates.value(QStringLiteral("template_editor")).sequence, 7);

    KsTemplateEditor cancelled(0);
    const QString none = run(cancelled, QString(), [&](KsTemplateEditor& e) {
        initial = e.templateEdit()->text();
        typeText(e, QStringLiteral("{ISO}"));
        return false;
    });
    // A null string stands for Cancel, which a caller can tell apart from an empty text only with
    // isNull().
    EXPECT_TRUE(none.isNull());
    // Without an initial text the list's first row is shown.
    EXPECT_EQ(initial, QStringLiteral("{FileName}"));
    // Holds the template of the first run only, as the cancelled "{ISO}" was not stored.
    EXPECT_EQ(readArray(kFileArray), QStringList({"{Project}_{Seq3}_{FileName}"}));
}

TEST_F(KsTemplateEditorTest, ExampleEndsInTheSampleExtensionForFileNamesOnly)
{
    struct Case
    {
        int kind;
        QString sample;
        QString text;
        QString example;
    };
    // A sample without an extension still gets the dot, so "scan" gives "scan.". The folder kind
    // takes the name of the folder that holds the sample and adds no extension.
    const Case cases[] = {
        {0, "/data/photos/IMG_0042.CR2", "{FileName}", "  Example: IMG_0042.CR2"},
        {0, "/data/photos/scan", "{FileName}", "  Example: scan."},
        {1, "/data/photos/IMG_0042.CR2", "{FolderName}", "  Example: photos"},
        // A missing value shows the context's fallback word.
        {0, "/data/photos/scan.tif", "{FileNumber}", "  Example: NoFileNumber.tif"},
    };
    for (const Case& c : cases) {
        KsTemplateEditor editor(c.kind);
        editor.setSamplePath(c.sample);
        QString example;
        run(editor, c.text, [&](KsTemplateEditor& e) {
            example = e.exampleLabel()->text();
            return false;
        });
        EXPECT_EQ(example, c.example) << c.text.toStdString();
    }
}

TEST_F(KsTemplateEditorTest, OptionChangesRewriteTheTokensOfTheText)
{
    struct Step
    {
        // A pointer to the accessor, so that a table row can name the combo box before an editor
        // exists.
        KsComboBox* (KsTemplateEditor::*combo)() const;
        int index;
        QString text;
    };
    struct Case
    {
        QString initial;
        std::vector<Step> steps;
    };
    // The steps of a case build on each other in one editor. Capitalisation 1 is upper case, 2
    // lower and 0 the mixed form, which comes back intact from upper case. Sequence index 5 means
    // six digits and also replaces "{Seq}" and the lower-case "{seq5}". Dates index 1 adds "Shot"
    // to the year, month and day, and the later month change keeps that prefix.
    const Case cases[] = {
        {"{FileName}_{Mmm}",
         {{&KsTemplateEditor::capitalizationCombo, 1, "{FILENAME}_{MMM}"},
          {&KsTemplateEditor::capitalizationCombo, 0, "{FileName}_{Mmm}"},
          {&KsTemplateEditor::capitalizationCombo, 2, "{filename}_{mmm}"}}},
        {"{Seq}_{Seq1}_{seq5}_{Seq4}",
         {{&KsTemplateEditor::sequenceCombo, 5, "{Seq6}_{Seq6}_{Seq6}_{Seq6}"}}},
        {"{YYYY}{MM}{DD}",
         {{&KsTemplateEditor::datesCombo, 1, "{ShotYYYY}{ShotMM}{ShotDD}"},
          {&KsTemplateEditor::monthCombo, 1, "{ShotYYYY}{ShotMmm}{ShotDD}"},
          {&KsTemplateEditor::datesCombo, 0, "{YYYY}{Mmm}{DD}"}}},
    };
    for (const Case& c : cases) {
        KsTemplateEditor editor(0);
        std::vector<QString> seen;
        run(editor, c.initial, [&](KsTemplateEditor& e) {
            for (const Step& step : c.steps) {
                (e.*step.combo)()->setCurrentIndex(step.index);
                seen.push_back(e.templateEdit()->text());
            }
            return false;
        });
        // The loop below uses one index for both lists, so their lengths must agree first.
        ASSERT_EQ(seen.size(), c.steps.size());
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], c.steps[i].text) << c.initial.toStdString() << " step " << i;
    }
    // "Ignore if missing" turns the text tokens into their optional forms.
    KsTemplateEditor editor(0);
    QString optional;
    run(editor, QStringLiteral("{Title}_{Caption}"), [&](KsTemplateEditor& e) {
        e.ignoreMissingBox()->setChecked(true);
        optional = e.templateEdit()->text();
        return false;
    });
    EXPECT_EQ(optional, QStringLiteral("{OptTitle}_{OptCaption}"));
}

TEST_F(KsTemplateEditorTest, TokenButtonsInsertTheVariantTheOptionsSelect)
{
    KsTemplateEditor editor(0);
    QStringList inserted;
    run(editor, QString(), [&](KsTemplateEditor& e) {
        // An empty initial text brings up the first built-in template, which has to go so that
        // only inserted text is read.
        e.templateEdit()->clear();
        e.monthCombo()->setCurrentIndex(1);
        e.capitalizationCombo()->setCurrentIndex(2);
        click(e, QStringLiteral("Month"));
        inserted.append(e.templateEdit()->text());
        e.datesCombo()->setCurrentIndex(1);
        e.templateEdit()->clear();
        click(e, QStringLiteral("Month"));
        inserted.append(e.templateEdit()->text());
        // Index 3 selects four digits. The token comes out as "{Seq4}" although lower case was
        // chosen above for the month tokens, and the last two buttons insert their plain
        // characters behind it.
        e.sequenceCombo()->setCurrentIndex(3);
        e.templateEdit()->clear();
        click(e, QStringLiteral("Sequence num"));
        click(e, QStringLiteral("'_'"));
        click(e, QStringLiteral("/"));
        inserted.append(e.templateEdit()->text());
        return false;
    });
    EXPECT_EQ(inserted, QStringList({"{mmm}", "{shotmmm}", "{Seq4}_/"}));
}

TEST_F(KsTemplateEditorTest, ChoosingOrTypingATemplateSetsTheOptionsWithoutRewriting)
{
    struct Case
    {
        QString initial;
        QString typed;
        OptionState options;
    };
    // The options read as capitals, month, dates, sequence and ignore. "{YYYY}{Mmm}{DD}_{Seq4}"
    // gives month 1 for "Mmm" and sequence 3 for four digits. A single "{ShotDD}" is enough for
    // dates 1, and "{OptTitle}" ticks the ignore box. The first initial text uses capitals and a
    // shot date, so those options have to move back.
    const Case cases[] = {
        {"{ShotMMM}_{FILENAME}", "{YYYY}{Mmm}{DD}_{Seq4}", {0, 1, 0, 3, false}},
        {"{FileName}", "{YYYY}_{ShotDD}", {0, 0, 1, 0, false}},
        // "{MMM}" is the month token in capitals.
        {"{ShotMMM}", "{MM}{MMM}", {1, 0, 0, 0, false}},
        {"{FileName}", "{OptTitle}_{Seq2}", {0, 0, 0, 1, true}},
        {"{FileName}", "{make}_{filename}", {2, 0, 0, 0, false}},
    };
    for (const Case& c : cases) {
        KsTemplateEditor editor(0);
        OptionState options{};
        QString text;
        run(editor, c.initial, [&](KsTemplateEditor& e) {
            typeText(e, c.typed);
            options = optionsOf(e);
            text = e.templateEdit()->text();
            return false;
        });
        EXPECT_EQ(options, c.options) << c.typed.toStdString();
        // Setting the options from the text changes the same combo boxes that rewrite the tokens
        // in the test above; here the typed text must survive that.
        EXPECT_EQ(text, c.typed);
    }
    // Choosing the built-in row from the list syncs the same way.
    KsTemplateEditor editor(0);
    OptionState options{};
    QString text;
    run(editor, QStringLiteral("{ShotMM}_{FILENAME}_{OptTitle}"), [&](KsTemplateEditor& e) {
        const int row = e.templateList()->findText(QStringLiteral("{YYYY}{Mmm}{DD}_{Seq4}"));
        e.templateList()->setCurrentIndex(row);
        // Qt emits activated() for a person's choice and not for setCurrentIndex(), so the signal
        // is sent by hand.
        emit e.templateList()->activated(row);
        options = optionsOf(e);
        text = e.templateEdit()->text();
        return false;
    });
    EXPECT_EQ(options, (OptionState{0, 1, 0, 3, false}));
    EXPECT_EQ(text, QStringLiteral("{YYYY}{Mmm}{DD}_{Seq4}"));
}

TEST_F(KsTemplateEditorTest, DeleteButtonRemovesTheTokenTheCharacterOrTheSavedSelection)
{
    KsTemplateEditor editor(0);
    QStringList after;
    run(editor, QStringLiteral("x_{Make}"), [&](KsTemplateEditor& e) {
        showActive(e);
        QLineEdit* edit = e.templateEdit();
        // With the cursor behind "{Make}" the first click removes the whole token and leaves "x_";
        // the second finds a plain character in front of the cursor and removes just the "_".
        edit->setCursorPosition(edit->text().size());
        click(e, QStringLiteral("<-"));
        after.append(edit->text());
        click(e, QStringLiteral("<-"));
        after.append(edit->text());
        // A selection made in the line edit comes back for the click even
        // when the line edit lost it in between.
        edit->setText(QStringLiteral("{Make}_{Model}"));
        // Seven characters cover "{Make}_", so "{Model}" is left once they are deleted.
        edit->setSelection(0, 7);
        edit->clearFocus();
        edit->deselect();
        // With the cursor at the end, a click that ignored the saved selection would delete
        // "{Model}" instead and leave "{Make}_".
        edit->setCursorPosition(edit->text().size());
        click(e, QStringLiteral("<-"));
        after.append(edit->text());
        e.hide();
        return false;
    });
    EXPECT_EQ(after, QStringList({"x_", "x", "{Model}"}));
}

TEST_F(KsTemplateEditorTest, ClickInsideATokenSelectsItAndBetweenTokensNothing)
{
    KsTemplateEditor editor(0);
    QStringList selected;
    run(editor, QStringLiteral("{Make}_x_{Model}"), [&](KsTemplateEditor& e) {
        showActive(e);
        QLineEdit* edit = e.templateEdit();
        // "{Make}" fills positions 0 to 5 and "{Model}" 9 to 15. Index 12 is therefore inside the
        // second token, 2 inside the first, and 8 between the plain "x" and "_".
        for (int index : {12, 8, 2}) {
            // Clears the selection of the previous click, so that the empty result for index 8
            // comes from that click itself.
            edit->deselect();
            QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, pointOfIndex(edit, index));
            selected.append(edit->selectedText());
        }
        e.hide();
        return false;
    });
    EXPECT_EQ(selected, QStringList({"{Model}", "", "{Make}"}));
}

TEST_F(KsTemplateEditorTest, OkKeepsAtMostTwentyUserTemplatesNewestFirst)
{
    // Uses a new editor for each text, so what one OK stored reaches the next only through the
    // settings.
    const auto okWith = [this](const QString& text) {
        KsTemplateEditor editor(0);
        run(editor, text, [](KsTemplateEditor&) { return true; });
    };
    writeArray(kFileArray, {"A", "B"});
    // A built-in template is not stored again, and "B", already in the array, neither doubles nor
    // moves to the front. Only the new "C" is put first.
    okWith(QStringLiteral("{FileName}_{ISO}"));
    EXPECT_EQ(readArray(kFileArray), QStringList({"A", "B"}));
    okWith(QStringLiteral("B"));
    EXPECT_EQ(readArray(kFileArray), QStringList({"A", "B"}));
    okWith(QStringLiteral("C"));
    EXPECT_EQ(readArray(kFileArray), QStringList({"C", "A", "B"}));

    QStringList twenty;
    for (int i = 0; i < 20; ++i)
        twenty.append(QStringLiteral("T%1").arg(i));
    writeArray(kFileArray, twenty);
    okWith(QStringLiteral("New"));
    // The array was full, so adding "New" at the front keeps T0 to T18 and drops T19, the last
    // entry.
    QStringList expected = twenty.mid(0, 19);
    expected.prepend(QStringLiteral("New"));
    EXPECT_EQ(readArray(kFileArray), expected);
    EXPECT_TRUE(readArray(kFolderArray).isEmpty());
}

TEST_F(KsTemplateEditorTest, ListShowsStoredTemplatesOnceAfterASeparatorAndCancelWritesNothing)
{
    const auto rowsShown = [this](int kind) {
        KsTemplateEditor editor(kind);
        QStringList rows;
        run(editor, QString(), [&](KsTemplateEditor& e) {
            for (int i = 0; i < e.templateList()->count(); ++i)
                rows.append(e.templateList()->itemText(i));
            // Typing an unsaved text before Cancel gives the editor something it could store,
            // which the last check shows it did not.
            typeText(e, QStringLiteral("Typed"));
            return false;
        });
        return rows;
    };
    // With nothing stored the list ends after the built-in rows, without a separator.
    EXPECT_EQ(rowsShown(0), KsTemplateEditor::builtInFileTemplates());
    const QStringList stored = {"", "Mine", "Mine", "Other"};
    writeArray(kFolderArray, stored);
    QStringList expected = KsTemplateEditor::builtInFolderTemplates();
    expected << KsComboBox::separatorText() << "Mine" << "Other";
    EXPECT_EQ(rowsShown(1), expected);
    // The empty entry and the second "Mine" are left out of the list only; the stored array still
    // has all four entries after Cancel.
    EXPECT_EQ(readArray(kFolderArray), stored);
}

TEST_F(KsTemplateEditorTest, FolderKindEnablesOnlyTheFolderButtons)
{
    struct Expect
    {
        const char* label;
        bool file;
        bool folder;
    };
    const Expect buttons[] = {{"File name", true, false},  {"Unique digit", true, false},
                              {"Sequence num", true, false}, {"Title", true, false},
                              {"Folder name", false, true},  {"Folder path", false, true},
                              {"Year", true, true},          {"'_'", true, true},
                              {"<-", true, true}};
    // The buttons are enabled by kind on construction already, so they can be checked without
    // running the dialogs.
    KsTemplateEditor files(0);
    KsTemplateEditor folders(1);
    for (const Expect& b : buttons) {
        ASSERT_NE(files.tokenButton(QLatin1String(b.label)), nullptr) << b.label;
        EXPECT_EQ(files.tokenButton(QLatin1String(b.label))->isEnabled(), b.file) << b.label;
        EXPECT_EQ(folders.tokenButton(QLatin1String(b.label))->isEnabled(), b.folder) << b.label;
    }
    QString title;
    run(folders, QString(), [&](KsTemplateEditor& e) {
        title = e.title();
        return false;
    });
    EXPECT_EQ(title, QStringLiteral("Edit folder template"));
}
