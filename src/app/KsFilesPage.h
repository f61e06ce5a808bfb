#pragma once

#include "widgets/KsPreferencesPage.h"

class QCheckBox;
class QLineEdit;

// The shell's preference page "Files": sidecar files, which file of a pair
// opens, and the application data folder.
class KsFilesPage : public KsPreferencesPage
{
    Q_OBJECT

public:
    explicit KsFilesPage(QWidget* parent = nullptr);
    ~KsFilesPage() override;

    QCheckBox* shadowXmpBox() const { return m_shadowXmp; }
    QCheckBox* dngSidecarsBox() const { return m_dngSidecars; }
    QCheckBox* preferRawBox() const { return m_preferRaw; }
    QCheckBox* openOriginalBox() const { return m_openOriginal; }
    QLineEdit* dataFolderEdit() const { return m_dataFolder; }

public slots:
    void load() override;
    // True when the data folder changed: it takes effect at the next start.
    bool apply() override;

private:
    QCheckBox* m_shadowXmp;
    QCheckBox* m_dngSidecars;
    QCheckBox* m_preferRaw;
    QCheckBox* m_openOriginal;
    QLineEdit* m_dataFolder;
};
