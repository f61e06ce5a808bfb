#pragma once

#include "widgets/KsSmallDialog.h"

class KsTextBrowser;

// A box that shows an HTML text, such as the message log.
class KsTextBox : public KsSmallDialog
{
    Q_OBJECT

public:
    explicit KsTextBox(QWidget* parent = nullptr);
    ~KsTextBox() override;

    KsTextBrowser* browser() const { return m_browser; }

    // Shows the HTML modally with one button and deletes the box. An empty
    // style sheet means the application's; its ".css" files come from the
    // application's style sheet folder.
    static void showText(QWidget* parent, const QString& title, const QString& html, const QString& styleSheet,
                         bool scrollToEnd, const QString& buttonText);

private:
    KsTextBrowser* m_browser;
};
