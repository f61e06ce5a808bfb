/*
 * Runs Qt's folder dialog under the given parent, or under the dialogs' default parent when that
 * is null, and reduces the outcome to one path.
 */
#include "widgets/KsFolderChooser.h"

#include "widgets/KsDialog.h"

#include <QFileDialog>

QString ksChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder, bool dirsOnly)
{
    QFileDialog chooser(parent ? parent : KsDialog::defaultParent(), caption, startFolder);
    // Setting the file mode resets ShowDirsOnly, so the options come after.
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setOption(QFileDialog::ShowDirsOnly, dirsOnly);
    if (KsDialog::runModal(&chooser) != QDialog::Accepted)
        return QString();
    // value(0) gives an empty string for an empty selection.
    return chooser.selectedFiles().value(0);
}
