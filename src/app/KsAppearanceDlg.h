#pragma once

#include "widgets/KsDialog.h"

class QCheckBox;
class QListWidget;

// "Change appearance...": the themes of the styles folder and wide scroll
// bars. The chosen theme is stored under "app/style_sheet" and loaded.
class KsAppearanceDlg : public KsDialog
{
    Q_OBJECT

public:
    explicit KsAppearanceDlg(QWidget* parent = nullptr);
    ~KsAppearanceDlg() override;

    // The theme names (the ".qss" files of the styles folder), sorted.
    static QStringList themes();
    // The stored theme, "dark" by default.
    static QString storedTheme();

    QListWidget* themeList() const { return m_themes; }
    QCheckBox* wideScrollBarsBox() const { return m_wide; }

    // Runs the dialog; on OK, applies the choices.
    bool run(QWidget* parent);
    void applyChoices();

private:
    QListWidget* m_themes;
    QCheckBox* m_wide;
};
