#pragma once

#include <QDialog>
#include <QPoint>

#include <functional>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSizeGrip;
class KsHPane;
class KsVPane;

// The frameless base of the program's dialogs: a title pane (title and an
// optional subtitle) by which the dialog is dragged, the content widget,
// and the button row [Help, spacing, "Apply to all", stretch, Yes/OK, Alt,
// No, Cancel, size grip].
//
// Every modal run of the program goes through runModal, where a test can
// answer in place of a person: the installed answer is given the ready
// dialog, may click buttons or fill controls as a person would, and
// returns the result. Without an answer the dialog runs for a person.
class KsDialog : public QDialog
{
    Q_OBJECT

public:
    // The result codes of the buttons; closing the dialog gives Cancel.
    enum Result { Yes = 0, No = 1, Cancel = 2, Alt = 3, YesToAll = 4, NoToAll = 5 };

    explicit KsDialog(QWidget* parent = nullptr);
    ~KsDialog() override;

    void setTitle(const QString& title);
    QString title() const;
    // An empty subtitle hides it.
    void setSubtitle(const QString& subtitle);
    // The window title becomes the application name, ":  " and the text.
    void setAppTitle(const QString& text);
    // The dialog takes the widget; a previous one is deleted.
    void setContentWidget(QWidget* widget);
    QWidget* contentWidget() const { return m_content; }
    // The Help button shows only with a page; it opens the page in the help
    // browser.
    void setHelpPage(const QString& page, const QString& buttonText = QString());
    QString helpPage() const { return m_helpPage; }
    void setSizeGripEnabled(bool enabled);
    bool isSizeGripEnabled() const;

    QPushButton* yesButton() const { return m_yes; }
    QPushButton* altButton() const { return m_alt; }
    QPushButton* noButton() const { return m_no; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* helpButton() const { return m_help; }
    QCheckBox* applyToAllBox() const { return m_applyToAll; }
    QWidget* titlePane() const;
    QLabel* titleLabel() const { return m_title; }

    // Marks the button of the last run's default again.
    void restoreDefaultButton();
    // Inserts the widget just left of the Yes/OK button, with a stretch
    // after it when asked.
    void addButtonRowWidget(QWidget* widget, bool stretch);

    // The run forms. Each prepares the run (below), shows its own buttons
    // and returns the result code, or true for OK.
    int execModal(QWidget* parent = nullptr);
    int execOk(QWidget* parent, const QString& okText);
    // The OK button is the default unless the default is Cancel (2).
    virtual bool execOkCancel(QWidget* parent, const QString& okText, const QString& cancelText,
                              int defaultButton = Yes);
    int execYesNoCancel(QWidget* parent, const QString& yesText, const QString& noText, const QString& cancelText,
                        int defaultButton = Yes, bool showApplyToAll = false);
    int execYesAltNoCancel(QWidget* parent, const QString& yesText, const QString& altText, const QString& noText,
                           const QString& cancelText, int defaultButton = Yes);
    // Modeless, frameless and on top over the parent, OK the default.
    void showOkCancel(QWidget* parent, const QString& okText, const QString& cancelText);

    // The responder.
    using ModalAnswer = std::function<int(QDialog*)>;
    static void setModalAnswer(ModalAnswer answer);
    static int runModal(QDialog* dialog);

    // The parent of a dialog given none: the shell's main window, else the
    // active window.
    static QWidget* defaultParent();
    // Gives the dialog the parent (the default one for null), keeping it a
    // separate window.
    static void adoptParent(QDialog* dialog, QWidget* parent);
    // Moves the widget so that its size hint is centred over the anchor when
    // that is visible, else over the screen's available area, then fits it
    // into the screen without centring.
    static void placeOver(QWidget* widget, QWidget* anchor);

    // Shows a help page; installed by the help browser.
    using HelpViewer = std::function<void(const QString& page)>;
    static void setHelpViewer(HelpViewer viewer);

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    virtual void yesButtonClicked();
    virtual void altButtonClicked();
    virtual void noButtonClicked();
    virtual void cancelButtonClicked();
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    // Called at the end of each run's preparation, after every button has
    // been enabled; a box that keeps a button disabled until it is filled
    // disables it here again.
    virtual void runPrepared() {}
    // Shows the buttons with those texts; an empty text hides its button.
    void showButtons(const QString& yes, const QString& alt, const QString& no, const QString& cancel);

private:
    void markDefault(int button);
    void prepareRun(QWidget* parent);
    void openHelp();
    int withApplyToAll(int result) const;

    KsVPane* m_frame;
    KsVPane* m_titlePane;
    QLabel* m_title;
    QLabel* m_subtitle;
    KsVPane* m_contentPane;
    QWidget* m_content = nullptr;
    QHBoxLayout* m_buttonRow;
    QPushButton* m_help;
    QCheckBox* m_applyToAll;
    QPushButton* m_yes;
    QPushButton* m_alt;
    QPushButton* m_no;
    QPushButton* m_cancel;
    QSizeGrip* m_sizeGrip;
    QString m_helpPage;
    int m_defaultButton = Yes;
    bool m_dragging = false;
    QPoint m_dragOffset;
};
