/*
 * Sets up a Qt file dialog from the stored title, filters and options, which must be set before
 * exec, and lets KsOpenFileDialog find the start folder and run it.
 */
#include "widgets/KsSaveFileDialog.h"

#include "widgets/KsDialog.h"
#include "widgets/KsOpenFileDialog.h"

#include <QDir>
#include <QFileDialog>

KsSaveFileDialog::KsSaveFileDialog(const QString& settingsGroup)
    : m_group(settingsGroup)
{
}

bool KsSaveFileDialog::exec(QWidget* parent, const QString& folder, const QString& fileName)
{
    const QString start = KsOpenFileDialog::startFolder(m_group, folder);
    QFileDialog dialog(parent ? parent : KsDialog::defaultParent(), m_title, start);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !m_confirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!m_filters.isEmpty())
        dialog.setNameFilters(m_filters);
    if (!m_selectedFilter.isEmpty())
        dialog.selectNameFilter(m_selectedFilter);
    // The name is resolved against the start folder: "a.tif" in "pics" selects "pics/a.tif", while
    // an absolute name stays as it is.
    if (!fileName.isEmpty())
        dialog.selectFile(QDir(start).filePath(fileName));
    const QStringList files = KsOpenFileDialog::run(dialog, m_group, m_selectedFilter.isEmpty());
    // A run without a choice clears the result of an earlier exec.
    m_file = files.isEmpty() ? QString() : files.first();
    return !m_file.isEmpty();
}
