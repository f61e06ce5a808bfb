#pragma once

#include "widgets/KsVPane.h"

class KsTitleBar;
class QToolButton;

// A panel of a tool stack, hidden until a pane of the stack shows it. Its
// title row carries a help button once a help page is set.
class KsToolPanel : public KsVPane
{
    Q_OBJECT

public:
    explicit KsToolPanel(QWidget* parent = nullptr);
    ~KsToolPanel() override;

    void setTitle(const QString& title);
    QString title() const { return m_title; }
    // The help page that the help button opens; empty hides the button.
    void setHelpPage(const QString& page);
    QString helpPage() const { return m_helpPage; }

    KsTitleBar* titleRow() const { return m_titleRow; }
    QToolButton* helpButton() const { return m_helpButton; }

signals:
    void titleChanged(const QString& title);

private:
    KsTitleBar* m_titleRow;
    QToolButton* m_helpButton;
    QString m_title;
    QString m_helpPage;
};
