#pragma once

#include "widgets/KsMenu.h"

class QAction;

// The application's own menu, behind the first button of the tool bar.
class KsAppMenu : public KsMenu
{
    Q_OBJECT

public:
    explicit KsAppMenu(QWidget* parent = nullptr);
    ~KsAppMenu() override;

    QAction* preferencesAction() const { return m_preferences; }
    QAction* appearanceAction() const { return m_appearance; }
    QAction* messageLogAction() const { return m_messageLog; }
    QAction* helpAction() const { return m_help; }
    QAction* aboutAction() const { return m_about; }
    QAction* quitAction() const { return m_quit; }

    // The about box's text: the program and the libraries it uses.
    static QString aboutText();

public slots:
    void showPreferences();
    void changeAppearance();
    void showMessageLog();
    void showHelp();
    void showAbout();
    void quit();

private:
    QWidget* boxParent() const;

    QAction* m_preferences;
    QAction* m_appearance;
    QAction* m_messageLog;
    QAction* m_help;
    QAction* m_about;
    QAction* m_quit;
};
