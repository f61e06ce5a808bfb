#include "widgets/KsOpenFileDialog.h"

#include "widgets/KsDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

KsOpenFileDialog::KsOpenFileDialog(const QString& settingsGroup)
    : m_group(settingsGroup)
{
}

QString KsOpenFileDialog::startFolder(const QString& settingsGroup, const QString& given)
{
    const QString folder = given.isEmpty() ? QSettings().value(settingsGroup + QStringLiteral("/start_dir")).toString()
                                           : given;
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

QString KsOpenFileDialog::rememberedFilter(const QString& settingsGroup)
{
    return QSettings().value(settingsGroup + QStringLiteral("/start_filter")).toString();
}

void KsOpenFileDialog::remember(const QString& settingsGroup, const QString& folder, const QString& filter)
{
    QSettings settings;
    settings.setValue(settingsGroup + QStringLiteral("/start_dir"), folder);
    settings.setValue(settingsGroup + QStringLiteral("/start_filter"), filter);
}

QStringList KsOpenFileDialog::run(QFileDialog& dialog, const QString& settingsGroup, bool selectRememberedFilter)
{
    const QString filter = rememberedFilter(settingsGroup);
    if (selectRememberedFilter && !filter.isEmpty() && dialog.nameFilters().contains(filter))
        dialog.selectNameFilter(filter);
    if (KsDialog::runModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QStringList files = dialog.selectedFiles();
    remember(settingsGroup, QFileInfo(files.first()).absolutePath(), dialog.selectedNameFilter());
    return files;
}

bool KsOpenFileDialog::exec(QWidget* parent, const QString& startFolder)
{
    return execMode(parent, startFolder, false);
}

bool KsOpenFileDialog::execMultiple(QWidget* parent, const QString& startFolder)
{
    return execMode(parent, startFolder, true);
}

bool KsOpenFileDialog::execMode(QWidget* parent, const QString& folder, bool multiple)
{
    QFileDialog dialog(parent ? parent : KsDialog::defaultParent(), m_caption, startFolder(m_group, folder));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!m_filter.isEmpty())
        dialog.setNameFilter(m_filter);
    m_files = run(dialog, m_group, true);
    return !m_files.isEmpty();
}
