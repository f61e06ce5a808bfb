#pragma once

#include "widgets/KsPreferencesPage.h"

class KsPushButton;
class QLineEdit;

namespace KsEditorPreferences {

// "Scratch file": the folder of the tile cache's scratch file, used from
// the next start.
class ScratchFilePage : public KsPreferencesPage
{
    Q_OBJECT

public:
    explicit ScratchFilePage(QWidget* parent = nullptr);
    ~ScratchFilePage() override;

    QLineEdit* folderEdit() const { return m_folder; }
    KsPushButton* changeButton() const { return m_change; }

public slots:
    void load() override;
    bool apply() override;
    // Asks for a folder; a folder that cannot be written is refused.
    void dirBtnClicked();

private:
    QLineEdit* m_folder;
    KsPushButton* m_change;
};

} // namespace KsEditorPreferences
