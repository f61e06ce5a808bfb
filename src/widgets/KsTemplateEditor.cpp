#include "widgets/KsTemplateEditor.h"

#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "core/KsPathUtils.h"
#include "formats/imageio/KsFileTemplate.h"
#include "widgets/KsVPane.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

QStringList builtInFolderTemplates()
{
    return {QStringLiteral("{FolderPath}"),
            QStringLiteral("{FolderName}"),
            QStringLiteral("{Project}"),
            QStringLiteral("{YYYY}/{YYYY}{Mmm}{DD}_{Project}"),
            QStringLiteral("{YYYY}/{Project}"),
            QStringLiteral("{YYYY}{Mmm}{DD}"),
            QStringLiteral("{YYYY}/{Mmm}/{DD}")};
}

} // namespace

KsTemplateEditor::KsTemplateEditor(int kind, QWidget* parent)
    : KsDialog(parent)
    , m_kind(kind)
    , m_edit(new QLineEdit)
    , m_example(new QLabel(tr("  Example: ")))
{
    setSizeGripEnabled(false);
    setMinimumWidth(ksScaled(400));
    auto* pane = new KsVPane;
    pane->boxLayout()->setContentsMargins(ksScaled(20), ksScaled(20), ksScaled(20), ksScaled(20));
    pane->addWidget(m_edit);
    pane->addSpacing(ksScaled(10));
    pane->addWidget(m_example);
    pane->addSpacing(ksScaled(10));
    setContentWidget(pane);
    connect(m_edit, &QLineEdit::textChanged, this, &KsTemplateEditor::updateExample);
}

KsTemplateEditor::~KsTemplateEditor() = default;

QStringList KsTemplateEditor::builtInFileTemplates()
{
    return {QStringLiteral("{FileName}"),
            QStringLiteral("{FileName}_v{Uniq1}"),
            QStringLiteral("{FileName}{Uniq_v}"),
            QStringLiteral("{Project}_{Seq4}"),
            QStringLiteral("{Project}_{FileNumber}"),
            QStringLiteral("{YYYY}{Mmm}{DD}_{Seq4}"),
            QStringLiteral("{YYYY}{Mmm}{DD}_{FileNumber}"),
            QStringLiteral("{YYYY}{Mmm}{DD}_{Project}_{Seq4}"),
            QStringLiteral("{YYYY}{Mmm}{DD}_{Project}_{FileNumber}"),
            QStringLiteral("{FileName}_{FocalLen}_{Aperture}"),
            QStringLiteral("{FileName}_{ISO}")};
}

QString KsTemplateEditor::editTemplate(QWidget* parent, const QString& initialText)
{
    setTitle(m_kind == 1 ? tr("Edit folder template") : tr("Edit file name template"));
    const QStringList builtIns = m_kind == 1 ? builtInFolderTemplates() : builtInFileTemplates();
    m_edit->setText(initialText.isEmpty() ? builtIns.first() : initialText);
    updateExample();
    if (!execOkCancel(parent, tr("OK"), tr("Cancel")))
        return QString();
    return m_edit->text();
}

// The example counts sequence numbers in trial mode only, so showing it
// never advances the editor's counter.
QString KsTemplateEditor::expandedExample() const
{
    KsFileTemplate context(QStringLiteral("template_editor"));
    context.setSequence(m_sequenceStart);
    context.setProject(m_project.isEmpty() ? QStringLiteral("MyProject") : m_project);
    if (!m_sourceRoot.isNull())
        context.setSourceRoot(m_sourceRoot);
    context.saveSequence();
    QString example;
    try {
        example = context.expand(m_edit->text(), m_samplePath);
    } catch (const KsEx& e) {
        context.restoreSequence();
        return e.message();
    }
    context.restoreSequence();
    if (m_kind == 0)
        example += QLatin1Char('.') + ksFileExtension(m_samplePath);
    return example;
}

void KsTemplateEditor::updateExample()
{
    m_example->setText(tr("  Example: %1").arg(expandedExample()));
}
