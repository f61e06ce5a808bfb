#pragma once

#include "widgets/KsDialog.h"

class KsPreferencesPage;
class QListWidget;
class QStackedWidget;

// The preferences dialog: a list of page titles beside the stack of pages.
// Before it shows, every page loads; on OK every page applies, the
// "Restart required" box shows once when any page asks for it, and then
// every page runs its after-apply step. Cancel applies nothing.
class KsPreferencesDlg : public KsDialog
{
    Q_OBJECT

public:
    explicit KsPreferencesDlg(QWidget* parent = nullptr);
    ~KsPreferencesDlg() override;

    // The dialog takes the page.
    void addPage(KsPreferencesPage* page, const QString& title, const QString& helpPage = QString());
    int pageCount() const;
    KsPreferencesPage* page(int index) const;
    void setCurrentPage(int index);

    // True when the user confirmed.
    bool run(QWidget* parent);

    QListWidget* pageList() const { return m_list; }

private:
    void showPage(int index);

    QListWidget* m_list;
    QStackedWidget* m_stack;
    QStringList m_helpPages;
};
