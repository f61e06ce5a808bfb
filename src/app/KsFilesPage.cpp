/*
 * Shows five application settings for editing and writes them back. load fills the widgets from
 * KsApplication and the store, apply does the reverse, and only a changed data folder makes apply
 * return true. The sidecar choices go through KsApplication's setters, while the other three are
 * written to the store directly.
 */
#include "app/KsFilesPage.h"

#include "app/KsApplication.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>

KsFilesPage::KsFilesPage(QWidget* parent)
    : KsPreferencesPage(parent)
    , m_shadowXmp(new QCheckBox(tr("Keep settings in shadow sidecar files")))
    , m_dngSidecars(new QCheckBox(tr("Keep settings of DNG files in sidecar files")))
    , m_preferRaw(new QCheckBox(tr("Prefer the raw file when an image comes from another program")))
    , m_openOriginal(new QCheckBox(tr("Double-click opens the original image")))
    , m_dataFolder(new QLineEdit)
{
    setObjectName(QStringLiteral("files_page"));
    boxLayout()->setSpacing(6);
    addWidget(m_shadowXmp);
    addWidget(m_dngSidecars);
    addWidget(m_preferRaw);
    addWidget(m_openOriginal);
    addSpacing(10);
    addWidget(new QLabel(tr("Application data folder (takes effect after a restart):")));
    addWidget(m_dataFolder);
    addStretch(1);
}

KsFilesPage::~KsFilesPage() = default;

void KsFilesPage::load()
{
    m_shadowXmp->setChecked(KsApplication::shadowXmp());
    m_dngSidecars->setChecked(KsApplication::dngSidecars());
    m_preferRaw->setChecked(KsApplication::preferRawForExternalImages());
    m_openOriginal->setChecked(KsApplication::openOriginalOnDoubleClick());
    // Shown with the platform's separators; apply turns them back before it compares the text with
    // the stored folder.
    m_dataFolder->setText(QDir::toNativeSeparators(QSettings().value(QStringLiteral("app/app_data_dir")).toString()));
}

bool KsFilesPage::apply()
{
    KsApplication::setShadowXmp(m_shadowXmp->isChecked());
    KsApplication::setDngSidecars(m_dngSidecars->isChecked());
    QSettings settings;
    settings.setValue(QStringLiteral("app/prefer_raw_for_external_images"), m_preferRaw->isChecked());
    settings.setValue(QStringLiteral("app/open_orig_on_dblclick"), m_openOriginal->isChecked());
    const QString folder = QDir::fromNativeSeparators(m_dataFolder->text().trimmed());
    const QString stored = settings.value(QStringLiteral("app/app_data_dir")).toString();
    // A missing key reads as an empty string, so an empty field with nothing stored counts as
    // unchanged.
    if (folder == stored)
        return false;
    // Clearing the field removes the key instead of storing an empty path, so the store again
    // holds no choice of folder.
    if (folder.isEmpty())
        settings.remove(QStringLiteral("app/app_data_dir"));
    else
        settings.setValue(QStringLiteral("app/app_data_dir"), folder);
    return true;
}
