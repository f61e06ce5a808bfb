/*
 * Shows the scratch folder in a text field and lets the user replace it through a folder chooser.
 * The field holds the pending choice: load() fills it, dirBtnClicked() changes it after a check,
 * and nothing is stored before apply(). apply() returns true only if the folder differed and was
 * stored.
 */
#include "editor/KsEditorPreferencesScratchFilePage.h"

#include "core/KsDisplayScaling.h"
#include "editor/KsEditorFolders.h"
#include "editor/KsEditorPreferences.h"
#include "widgets/KsFolderChooser.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPushButton.h"

#include <QBoxLayout>
#include <QDir>
#include <QLineEdit>

namespace KsEditorPreferences {

ScratchFilePage::ScratchFilePage(QWidget* parent)
    : KsPreferencesPage(parent)
    , m_folder(new QLineEdit)
    , m_change(new KsPushButton(tr("Change...")))
{
    setObjectName(QStringLiteral("prefs_scratch_file_page"));
    // Read-only, so that a new path can only come from the chooser, whose result is tested for
    // writing.
    m_folder->setReadOnly(true);
    m_folder->setSizePolicy(QSizePolicy::Expanding, m_folder->sizePolicy().verticalPolicy());
    auto* row = new QHBoxLayout;
    row->addWidget(m_folder);
    row->addWidget(m_change);
    addStretch();
    addWidget(wrappedLabel(tr("Choose a location for the editor scratch file. ")
                           + tr("It should be on a fast hard disk or solid state drive with lots of free space.  ")));
    addSpacing(ksScaled(12));
    addLayout(row);
    addStretch();
    connect(m_change, &QPushButton::clicked, this, &ScratchFilePage::dirBtnClicked);
}

ScratchFilePage::~ScratchFilePage() = default;

void ScratchFilePage::load()
{
    m_folder->setText(scratchDirectory());
}

bool ScratchFilePage::apply()
{
    // Compares plain text, so another spelling of the same folder counts as a change.
    if (m_folder->text() == scratchDirectory())
        return false;
    setScratchDirectory(m_folder->text());
    return true;
}

void ScratchFilePage::dirBtnClicked()
{
    const QString choice = ksChooseFolder(this, tr("Choose a directory for the scratch file"), m_folder->text());
    // An empty result means no folder was chosen; the field keeps its text.
    if (choice.isEmpty())
        return;
    // Tested before the field changes, so after a refusal apply() still sees the earlier folder.
    if (!isWritableDirectory(choice)) {
        KsMessageBox::showWarning(this, tr("<p>Unable to write to directory.  Please choose another location.</p>"),
                                  tr("Warning"));
        return;
    }
    // Removes redundant parts of the path: "/data/tmp/../scratch/" becomes "/data/scratch".
    m_folder->setText(QDir::cleanPath(choice));
}

} // namespace KsEditorPreferences
