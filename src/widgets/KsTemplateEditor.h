#pragma once

#include "widgets/KsDialog.h"

#include <QHash>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class KsComboBox;

// The dialog in which the user composes a naming template: literal text
// mixed with tokens in braces that KsFileTemplate expands for each source
// file. Kind 0 edits file-name templates, kind 1 folder templates; the kind
// decides the title, the built-in templates, the settings array of the
// user's own templates ("browser/file_templates" or
// "browser/folder_templates", most recent first, at most 20), which token
// buttons are enabled and whether the example shows an extension.
//
// The token buttons insert their token in the variant that the option
// controls select; changing an option rewrites the tokens already in the
// text, while choosing or typing a template only sets the options from the
// text, never rewriting it. A click inside a token selects the whole token.
// An editor lives for one edit: set the example values, call editTemplate
// once, delete it.
class KsTemplateEditor : public KsDialog
{
    Q_OBJECT

public:
    enum Kind { FileNameKind = 0, FolderKind = 1 };

    explicit KsTemplateEditor(int kind, QWidget* parent = nullptr);
    ~KsTemplateEditor() override;

    // The values of the example; they only store.
    void setSamplePath(const QString& path) { m_samplePath = path; }
    void setSourceRoot(const QString& root) { m_sourceRoot = root; }
    void setSequenceStart(int start) { m_sequenceStart = start; }
    void setProject(const QString& project) { m_project = project; }

    // Runs the editor modally over the parent starting with the text (the
    // list's first row when it is empty). The edited template, or a null
    // string when cancelled; only OK stores the user templates.
    QString editTemplate(QWidget* parent, const QString& initialText);

    // The built-in templates in list order.
    static QStringList builtInFileTemplates();
    static QStringList builtInFolderTemplates();

    KsComboBox* templateList() const { return m_list; }
    QLineEdit* templateEdit() const;
    QLabel* exampleLabel() const { return m_example; }
    KsComboBox* capitalizationCombo() const { return m_caps; }
    KsComboBox* datesCombo() const { return m_dates; }
    KsComboBox* monthCombo() const { return m_month; }
    KsComboBox* sequenceCombo() const { return m_sequence; }
    QCheckBox* ignoreMissingBox() const { return m_ignoreMissing; }
    // The token button with the label, or null.
    QAbstractButton* tokenButton(const QString& label) const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onButtonClicked(QAbstractButton* button);
    void onSelectionChanged();
    void onOptionChanged();
    void onComboChanged();
    void updateExample();

private:
    struct Options;

    QWidget* buildTokenGrid();
    QWidget* buildOptionsGrid();
    void addTokenButton(const char* label, const QString& text, const char* toolTip, int row, int column,
                        bool forFiles, bool forFolders);
    Options options() const;
    void syncOptions();
    bool deleteTokenToLeft();
    bool selectTokenAroundCursor();
    QString expandedExample() const;
    QStringList builtIns() const;
    QString arrayName() const;
    QStringList readUserTemplates() const;
    void saveUserTemplates() const;
    void fillList();

    int m_kind;
    KsComboBox* m_list;
    QLabel* m_example;
    QButtonGroup* m_buttons;
    QGridLayout* m_tokenGrid = nullptr;
    int m_savedSelectionStart = -1;
    int m_savedSelectionLength = 0;
    QString m_samplePath;
    QString m_sourceRoot;
    int m_sequenceStart = 1;
    QString m_project = QStringLiteral("MyProject");
    KsComboBox* m_dates = nullptr;
    KsComboBox* m_month = nullptr;
    KsComboBox* m_sequence = nullptr;
    KsComboBox* m_caps = nullptr;
    QCheckBox* m_ignoreMissing = nullptr;
    QHash<QAbstractButton*, QString> m_tokens;
};
