/*
 * Asks for a naming template: run() fills the fields, repeats the modal round until
 * namesAreValid() accepts the template or the user cancels, then saves the history and returns the
 * text. Edits of the template, project or start number all end in updateFileExample(), the last
 * two after their slot has stored the new value. The example, the preview and the validation
 * expand names between saveSequence() and restoreSequence(), so trial expansions use up no
 * numbers. Expansion can throw KsEx, which each of these three turns into text for the user.
 */
#include "browser/KsRenameDialog.h"

#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "core/KsPathUtils.h"
#include "formats/imageio/KsFileTemplate.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsListBox.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsTemplateEditor.h"
#include "widgets/KsVPane.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// Counts the text just accepted as well, so at most 19 earlier templates are kept beside it.
const int kMaxHistory = 20;
const QString kHistoryArray = QStringLiteral("rename_dlg/file_history");
const QString kHistoryKey = QStringLiteral("fname");

bool isBuiltIn(const QString& text)
{
    return KsTemplateEditor::builtInFileTemplates().contains(text, Qt::CaseInsensitive);
}

// "name  -->  new.ext", the form of the example and the preview lines.
QString renamingLine(const QString& file, const QString& newBase)
{
    // The arg() overload with several strings fills all markers in one pass, so a file name that
    // itself contains "%2" is not expanded again.
    return QStringLiteral("%1  -->  %2.%3").arg(ksFileNameOf(file), newBase, ksFileExtension(file));
}

} // namespace

KsRenameDialog::KsRenameDialog(const QString& contextId, QWidget* parent)
    : KsSmallDialog(parent)
    , m_contextId(contextId)
    , m_prompt(new QLabel(tr("Enter file name template:")))
    , m_list(new KsComboBox)
    , m_edit(new KsPushButton(tr("Edit...")))
    , m_projectLabel(new QLabel(tr("Project")))
    , m_project(new QLineEdit)
    , m_sequenceStartLabel(new QLabel(tr("Seq start")))
    , m_sequenceStart(new QLineEdit)
    , m_example(new QLabel)
    , m_previewButton(new KsPushButton(tr("Preview...")))
{
    setTitle(tr("Rename images"));
    // Must come before the connections below: a QComboBox has a line edit only once it is
    // editable, and buildContent() makes m_list editable. Connecting templateEdit() earlier could
    // mean connecting a null pointer.
    setContentWidget(buildContent());
    addButtonRowWidget(m_previewButton, false);

    connect(templateEdit(), &QLineEdit::textChanged, this, &KsRenameDialog::updateFileExample);
    connect(m_list, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &KsRenameDialog::updateFileExample);
    connect(m_edit, &QPushButton::clicked, this, &KsRenameDialog::editFileTemplate);
    connect(m_project, &QLineEdit::textChanged, this, &KsRenameDialog::projectChanged);
    connect(m_sequenceStart, &QLineEdit::textChanged, this, &KsRenameDialog::seqStartChanged);
    connect(m_previewButton, &QPushButton::clicked, this, &KsRenameDialog::preview);
}

KsRenameDialog::~KsRenameDialog() = default;

QWidget* KsRenameDialog::buildContent()
{
    auto* pane = new KsVPane;
    const int margin = ksScaled(8);
    pane->boxLayout()->setContentsMargins(margin, margin, margin, margin);
    auto* grid = new QGridLayout;
    grid->setColumnMinimumWidth(0, ksScaled(85));
    grid->setHorizontalSpacing(ksScaled(8));
    grid->setVerticalSpacing(ksScaled(8));
    grid->setContentsMargins(margin, margin, margin, margin);

    grid->addWidget(m_prompt, 1, 0, 1, 5);
    grid->setRowMinimumHeight(2, ksScaled(15));

    m_list->setFixedWidth(ksScaled(350));
    m_list->setEditable(true);
    m_list->setMaxVisibleItems(25);
    auto* templateRow = new QHBoxLayout;
    templateRow->addWidget(m_list);
    templateRow->addWidget(m_edit);
    templateRow->addStretch();
    grid->addWidget(new QLabel(tr("Template")), 3, 0);
    grid->addLayout(templateRow, 3, 1);

    m_project->setFixedWidth(ksScaled(120));
    m_sequenceStart->setFixedWidth(ksScaled(60));
    // Limits typing to 0 to 999999 but still lets the field be empty while the user edits;
    // sequenceStart() then reads 0.
    m_sequenceStart->setValidator(new QIntValidator(0, 999999, m_sequenceStart));
    auto* fieldRow = new QHBoxLayout;
    fieldRow->addWidget(m_projectLabel);
    fieldRow->addWidget(m_project);
    fieldRow->addSpacing(ksScaled(20));
    fieldRow->addWidget(m_sequenceStartLabel);
    fieldRow->addWidget(m_sequenceStart);
    fieldRow->addStretch();
    grid->addLayout(fieldRow, 4, 1);
    grid->setRowMinimumHeight(5, ksScaled(15));

    m_example->setWordWrap(true);
    m_example->setMinimumWidth(ksScaled(350));
    grid->addWidget(m_example, 6, 0, 1, 5);

    pane->addLayout(grid);
    pane->addStretch();
    return pane;
}

QLineEdit* KsRenameDialog::templateEdit() const
{
    // The line edit belongs to the combo, so its text may be a list row or something typed freely.
    return m_list->lineEdit();
}

QString KsRenameDialog::firstFile() const
{
    return m_files.isEmpty() ? QString() : m_files.first();
}

int KsRenameDialog::sequenceStart() const
{
    return m_sequenceStart->text().toInt();
}

bool KsRenameDialog::isValidBaseName(const QString& name)
{
    // Both separators are refused on every platform, so "2024/img" and "2024\img" fail alike.
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

QString KsRenameDialog::run(QWidget* parent, const QStringList& files)
{
    // Set before the fields are filled, because their change slots already build an example from
    // the first file.
    m_files = files;
    m_prompt->setText(files.size() < 2 ? tr("Enter a file name, or specify a naming template:")
                                       : tr("Specify a file naming template:"));
    fillList();
    {
        // Each field's slot stores its value back into the context.
        KsFileTemplate context(m_contextId);
        m_sequenceStart->setText(QString::number(context.sequence()));
        m_project->setText(context.project());
    }
    // Needed even after the setText() calls: fillList() blocks its signals, and a line edit emits
    // nothing when its text does not change.
    updateFileExample();
    do {
        // Cancel leaves the stored history as it was, but project and sequence edits have already
        // reached the context through their slots. After a refused template the loop reopens the
        // dialog without refilling it, so the user's text is still there to correct.
        if (!execOkCancel(parent, tr("OK"), tr("Cancel")))
            return QString();
    } while (!namesAreValid());
    saveHistory();
    KsFileTemplate context(m_contextId);
    context.setSourceRoot(QString());
    // Stores the start number shown in the dialog, so the context holds it even if the field was
    // never edited.
    context.setSequence(sequenceStart());
    context.setProject(m_project->text());
    return templateEdit()->text();
}

// The built-in templates, a separator, then the history without rows the
// list already holds in any letter case; the last-used template is
// selected, "{FileName}_v{Uniq1}" when there is none.
void KsRenameDialog::fillList()
{
    // Unblocked, clearing and refilling the list would emit index and text changes, and each would
    // expand the example for a half-built list.
    const QSignalBlocker listBlocker(m_list);
    const QSignalBlocker editBlocker(templateEdit());
    m_list->clear();
    for (const QString& text : KsTemplateEditor::builtInFileTemplates())
        m_list->addItem(text);
    m_list->addItem(QString());
    QSettings settings;
    // A missing array gives size 0, so the loop is skipped and lastUsed stays empty.
    const int size = std::min(settings.beginReadArray(kHistoryArray), kMaxHistory);
    QString lastUsed;
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        const QString text = settings.value(kHistoryKey).toString();
        // Remembered before the duplicate check: if the last template was a built-in one, it is
        // not added a second time but is still the row to select.
        if (i == 0)
            lastUsed = text;
        if (!text.isEmpty() && !m_list->contains(text, false))
            m_list->addItem(text);
    }
    settings.endArray();
    // Row 0 is the fallback when the wanted text is not in the list.
    const int row = m_list->findText(lastUsed.isEmpty() ? QStringLiteral("{FileName}_v{Uniq1}") : lastUsed, false);
    m_list->setCurrentIndex(row < 0 ? 0 : row);
}

// Element 0 is the text of this OK, whatever it is; then the history rows
// of the list in order, never a built-in template or the separator.
void KsRenameDialog::saveHistory() const
{
    // The accepted text can also be a history row and then appears twice in the stored array;
    // fillList() skips the repeat when it reads the array back.
    QStringList history = {templateEdit()->text()};
    for (int row = 0; row < m_list->count() && history.size() < kMaxHistory; ++row) {
        const QString text = m_list->itemText(row);
        if (text.isEmpty() || isBuiltIn(text) || !m_list->isItemEnabled(row) || text == KsComboBox::separatorText())
            continue;
        history.append(text);
    }
    QSettings settings;
    // The old array is removed first because writing a shorter one would leave its higher-numbered
    // elements in the settings.
    settings.remove(kHistoryArray);
    settings.beginWriteArray(kHistoryArray, history.size());
    for (int i = 0; i < history.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(kHistoryKey, history.at(i));
    }
    settings.endArray();
}

QString KsRenameDialog::expandFor(KsFileTemplate& context, const QString& file) const
{
    // The context comes from the caller so that one round over several files can draw successive
    // numbers from it. A caller that only tries names must save the sequence before the round and
    // restore it afterwards.
    return context.expand(templateEdit()->text(), file);
}

// The example counts in trial mode, so the stored sequence number stays.
void KsRenameDialog::updateFileExample()
{
    const QString file = firstFile();
    KsFileTemplate context(m_contextId);
    context.saveSequence();
    QString example;
    try {
        // A failed expansion shows its message in place of the example. Catching it here also lets
        // control reach restoreSequence() in both cases.
        example = tr("Example:  %1  -->  %2.%3").arg(ksFileNameOf(file), expandFor(context, file), ksFileExtension(file));
    } catch (const KsEx& e) {
        example = e.message();
    }
    context.restoreSequence();
    m_example->setText(example);
    const QString text = templateEdit()->text();
    // "{Seq" is matched as a prefix, so any token that begins with it enables the start field,
    // while "{Project}" has to appear whole. The fields are only disabled, never cleared, so their
    // values return with the token.
    const bool sequence = text.contains(QLatin1String("{Seq"), Qt::CaseInsensitive);
    const bool project = text.contains(QLatin1String("{Project}"), Qt::CaseInsensitive);
    m_sequenceStartLabel->setEnabled(sequence);
    m_sequenceStart->setEnabled(sequence);
    m_projectLabel->setEnabled(project);
    m_project->setEnabled(project);
}

void KsRenameDialog::seqStartChanged()
{
    {
        // The inner scope ends this context before updateFileExample() opens another one under the
        // same id.
        KsFileTemplate context(m_contextId);
        context.setSequence(sequenceStart());
    }
    updateFileExample();
}

void KsRenameDialog::projectChanged()
{
    {
        KsFileTemplate context(m_contextId);
        context.setProject(m_project->text());
    }
    updateFileExample();
}

void KsRenameDialog::editFileTemplate()
{
    KsTemplateEditor editor(KsTemplateEditor::FileNameKind);
    editor.setSamplePath(firstFile());
    editor.setSourceRoot(QString());
    editor.setSequenceStart(sequenceStart());
    // The substitute name goes to the editor only, so that a project token has something to show;
    // m_project itself stays empty.
    editor.setProject(m_project->text().isEmpty() ? QStringLiteral("MyProject") : m_project->text());
    const QString result = editor.editTemplate(nullptr, templateEdit()->text());
    // An empty result leaves the current template alone. Setting a new one emits textChanged,
    // which refreshes the example.
    if (!result.isEmpty())
        templateEdit()->setText(result);
}

// Every renaming of the run, counted in trial mode: the sequence advances
// from file to file but the stored number stays.
void KsRenameDialog::preview()
{
    QStringList lines;
    {
        // Scoped so that the context is gone before the modal list box opens.
        KsFileTemplate context(m_contextId);
        context.saveSequence();
        for (const QString& file : m_files) {
            try {
                lines.append(renamingLine(file, expandFor(context, file)));
            } catch (const KsEx& e) {
                // A file that cannot be expanded contributes its message as its own line, and the
                // remaining files are still listed.
                lines.append(e.message());
            }
        }
        context.restoreSequence();
    }
    KsListBox box(this);
    box.setTitle(tr("Renaming preview"));
    box.setMinimumWidth(ksScaled(450));
    box.setItems(lines);
    box.execOk(this, tr("OK"));
}

// Expands the template for every file in trial mode; the first name that
// would leave the file's folder, or the first file that cannot be read
// for it, is reported.
bool KsRenameDialog::namesAreValid()
{
    // Stops at the first failure. Each way out has to restore the sequence first, otherwise the
    // numbers counted during the check would remain in the context. With no files there is nothing
    // to refuse and the result is true.
    KsFileTemplate context(m_contextId);
    context.saveSequence();
    for (const QString& file : m_files) {
        try {
            const QString name = expandFor(context, file);
            if (!isValidBaseName(name)) {
                // Restored before the message box, which keeps control until the user closes it.
                context.restoreSequence();
                // Escaped because the name comes from typed text, and a character such as "<"
                // could otherwise be taken for markup.
                KsMessageBox::showError(this, tr("The name '%1' is invalid").arg(name.toHtmlEscaped()), tr("Error"));
                return false;
            }
        } catch (const KsEx& e) {
            context.restoreSequence();
            KsMessageBox::showError(this, e, tr("Error"));
            return false;
        }
    }
    context.restoreSequence();
    return true;
}
