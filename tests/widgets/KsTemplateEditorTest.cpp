#include "WidgetTestApp.h"

#include "widgets/KsTemplateEditor.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// What the answer saw of the editor when it ran.
struct SeenEditor
{
    QString title;
    QString initialText;
    QString example;
};

// Reads the ready editor, types the text when one is given, and presses
// the button.
KsDialog::ModalAnswer typing(const QString& text, const QString& press, SeenEditor& seen)
{
    return [=, &seen](QDialog* dialog) {
        auto* editor = static_cast<KsTemplateEditor*>(dialog);
        seen.title = editor->title();
        seen.initialText = editor->templateEdit()->text();
        if (!text.isNull())
            editor->templateEdit()->setText(text);
        seen.example = editor->exampleLabel()->text();
        buttonNamed(editor, press)->click();
        return editor->result();
    };
}

int storedSequence(const QString& id)
{
    return QSettings().value(QStringLiteral("file_template/seq_%1").arg(id), -1).toInt();
}

} // namespace

TEST(KsTemplateEditor, BuiltInFileTemplatesInListOrder)
{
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

TEST(KsTemplateEditor, OkGivesTheEditedTextAndCancelANullOne)
{
    widgetTestApp();
    QTemporaryDir dir;
    const QString sample = dir.filePath(QStringLiteral("IMG_0042.CR2"));
    {
        KsTemplateEditor editor(0);
        editor.setSamplePath(sample);
        editor.setSourceRoot(QString());
        editor.setSequenceStart(7);
        editor.setProject(QStringLiteral("Trip"));
        SeenEditor seen;
        ModalAnswerScope answer(typing(QStringLiteral("{Project}_{Seq3}_{FileName}"), QStringLiteral("OK"), seen));
        EXPECT_EQ(editor.editTemplate(nullptr, QStringLiteral("{FileName}")), QStringLiteral("{Project}_{Seq3}_{FileName}"));
        EXPECT_EQ(seen.title, QStringLiteral("Edit file name template"));
        EXPECT_EQ(seen.initialText, QStringLiteral("{FileName}"));
        // The example is expanded for the sample with its extension, and
        // counting in it leaves the stored sequence where it was set.
        EXPECT_EQ(seen.example, QStringLiteral("  Example: Trip_007_IMG_0042.CR2"));
        EXPECT_EQ(storedSequence(QStringLiteral("template_editor")), 7);
    }
    {
        KsTemplateEditor editor(0);
        SeenEditor seen;
        ModalAnswerScope answer(typing(QStringLiteral("{ISO}"), QStringLiteral("Cancel"), seen));
        const QString result = editor.editTemplate(nullptr, QString());
        EXPECT_TRUE(result.isNull());
        // With no initial text the first built-in is offered.
        EXPECT_EQ(seen.initialText, QStringLiteral("{FileName}"));
    }
}

TEST(KsTemplateEditor, SampleWithoutExtensionGivesAnExampleEndingInAPoint)
{
    widgetTestApp();
    KsTemplateEditor editor(0);
    editor.setSamplePath(QStringLiteral("/data/photos/scan"));
    SeenEditor seen;
    ModalAnswerScope answer(typing(QString(), QStringLiteral("OK"), seen));
    editor.editTemplate(nullptr, QStringLiteral("{FileName}"));
    EXPECT_EQ(seen.example, QStringLiteral("  Example: scan."));
}
