#pragma once

#include "widgets/KsSmallDialog.h"

#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class KsComboBox;
class KsPushButton;
class KsFileTemplate;

// Asks for the file-name template from which a set of images receives new
// names: an editable list of the built-in templates and the user's history
// ("rename_dlg/file_history", last used first, at most 20), the project and
// sequence start that the tokens may use, a live example for the first
// image and, on request, a preview of every renaming. The template
// contexts of the dialog are opened under the id given to the constructor;
// the project and sequence fields store into that context at every change.
// The renaming itself is the caller's.
class KsRenameDialog : public KsSmallDialog
{
    Q_OBJECT

public:
    explicit KsRenameDialog(const QString& contextId, QWidget* parent = nullptr);
    ~KsRenameDialog() override;

    // Refills the dialog for the files and runs it: the template after OK,
    // a null string after Cancel. A template that gives any of the files a
    // base name with a path separator is refused with a message, and the
    // dialog opens again.
    QString run(QWidget* parent, const QStringList& files);

    // Whether a template's result can be a file's new base name: it must
    // stay inside the file's folder.
    static bool isValidBaseName(const QString& name);

    QLabel* promptLabel() const { return m_prompt; }
    KsComboBox* templateList() const { return m_list; }
    QLineEdit* templateEdit() const;
    KsPushButton* editButton() const { return m_edit; }
    KsPushButton* previewButton() const { return m_previewButton; }
    QLineEdit* projectField() const { return m_project; }
    QLineEdit* sequenceStartField() const { return m_sequenceStart; }
    QLabel* projectLabel() const { return m_projectLabel; }
    QLabel* sequenceStartLabel() const { return m_sequenceStartLabel; }
    QLabel* exampleLabel() const { return m_example; }

private slots:
    void updateFileExample();
    void editFileTemplate();
    void preview();
    void seqStartChanged();
    void projectChanged();

private:
    QWidget* buildContent();
    void fillList();
    void saveHistory() const;
    QString firstFile() const;
    int sequenceStart() const;
    // The new base name of the file in the context's current round.
    QString expandFor(KsFileTemplate& context, const QString& file) const;
    // False, after telling the user, when the template gives a file a name
    // it cannot have or cannot be expanded for a file.
    bool namesAreValid();

    QStringList m_files;
    QString m_contextId;
    QLabel* m_prompt;
    KsComboBox* m_list;
    KsPushButton* m_edit;
    QLabel* m_projectLabel;
    QLineEdit* m_project;
    QLabel* m_sequenceStartLabel;
    QLineEdit* m_sequenceStart;
    QLabel* m_example;
    KsPushButton* m_previewButton;
};
