#pragma once

#include "widgets/KsDialog.h"

#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;

// The dialog in which the user composes a naming template: literal text
// mixed with tokens in braces that KsFileTemplate expands for each source
// file. Kind 0 edits file-name templates, kind 1 folder templates. The
// template is edited in one line, with a live example expanded for a
// sample file.
class KsTemplateEditor : public KsDialog
{
    Q_OBJECT

public:
    explicit KsTemplateEditor(int kind, QWidget* parent = nullptr);
    ~KsTemplateEditor() override;

    // The values of the example; they only store.
    void setSamplePath(const QString& path) { m_samplePath = path; }
    void setSourceRoot(const QString& root) { m_sourceRoot = root; }
    void setSequenceStart(int start) { m_sequenceStart = start; }
    void setProject(const QString& project) { m_project = project; }

    // Runs the editor modally over the parent starting with the text (the
    // kind's first built-in template when it is empty). The edited
    // template, or a null string when cancelled.
    QString editTemplate(QWidget* parent, const QString& initialText);

    // The built-in file-name templates in list order.
    static QStringList builtInFileTemplates();

    QLineEdit* templateEdit() const { return m_edit; }
    QLabel* exampleLabel() const { return m_example; }

private slots:
    void updateExample();

private:
    QString expandedExample() const;

    int m_kind;
    QLineEdit* m_edit;
    QLabel* m_example;
    QString m_samplePath;
    QString m_sourceRoot;
    int m_sequenceStart = 1;
    QString m_project = QStringLiteral("MyProject");
};
