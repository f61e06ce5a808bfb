/*
 * Runs the program's message and form dialogs: a run form sets the button texts and the default,
 * prepareRun settles parent, place and enabled state, and runModal executes the dialog or hands it
 * to the installed answer. A button click goes through its virtual slot to done(), whose code
 * becomes the run's result. The modal answer and the help viewer are shared by the whole process,
 * while the default button and the drag state belong to each dialog.
 */
#include "widgets/KsDialog.h"

#include "core/KsDisplayScaling.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsShellHook.h"
#include "widgets/KsVPane.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSizeGrip>

#include <algorithm>

namespace {

// A function-local static is built on first use, so it can be set even during static
// initialisation. Empty means that dialogs run for a person.
KsDialog::ModalAnswer& modalAnswer()
{
    static KsDialog::ModalAnswer answer;
    return answer;
}

KsDialog::HelpViewer& helpViewer()
{
    static KsDialog::HelpViewer viewer;
    return viewer;
}

QPushButton* rowButton(const QString& name)
{
    auto* button = new KsPushButton;
    button->setObjectName(name);
    return button;
}

} // namespace

KsDialog::KsDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_frame(new KsVPane(this))
    , m_titlePane(new KsVPane)
    , m_title(new QLabel)
    , m_subtitle(new QLabel)
    , m_contentPane(new KsVPane)
    , m_buttonRow(new QHBoxLayout)
    , m_help(rowButton(QStringLiteral("help_btn")))
    , m_applyToAll(new QCheckBox(tr("Apply to all")))
    , m_yes(rowButton(QStringLiteral("yes_btn")))
    , m_alt(rowButton(QStringLiteral("alt_btn")))
    , m_no(rowButton(QStringLiteral("no_btn")))
    , m_cancel(rowButton(QStringLiteral("cancel_btn")))
    , m_sizeGrip(new QSizeGrip(this))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_frame);
    m_frame->setObjectName(QStringLiteral("dialog_frame"));
    m_frame->setFrameShape(QFrame::StyledPanel);

    m_titlePane->setObjectName(QStringLiteral("title_pane"));
    m_titlePane->boxLayout()->setContentsMargins(ksScaled(12), ksScaled(8), ksScaled(12), ksScaled(4));
    m_title->setObjectName(QStringLiteral("dialog_title"));
    m_subtitle->setObjectName(QStringLiteral("dialog_subtitle"));
    m_subtitle->hide();
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_titlePane->addWidget(m_title);
    m_titlePane->addWidget(m_subtitle);
    // The labels cover part of the pane and receive the mouse first, so all three are watched for
    // dragging.
    m_titlePane->installEventFilter(this);
    m_title->installEventFilter(this);
    m_subtitle->installEventFilter(this);
    m_frame->addWidget(m_titlePane);

    m_contentPane->boxLayout()->setContentsMargins(ksScaled(12), ksScaled(6), ksScaled(12), ksScaled(6));
    m_frame->addWidget(m_contentPane, 1);

    m_buttonRow->setContentsMargins(ksScaled(12), ksScaled(6), ksScaled(4), ksScaled(4));
    m_buttonRow->setSpacing(ksScaled(6));
    m_buttonRow->addWidget(m_help);
    m_buttonRow->addSpacing(ksScaled(10));
    m_buttonRow->addWidget(m_applyToAll);
    m_buttonRow->addStretch();
    m_buttonRow->addWidget(m_yes);
    m_buttonRow->addWidget(m_alt);
    m_buttonRow->addWidget(m_no);
    m_buttonRow->addWidget(m_cancel);
    m_buttonRow->addWidget(m_sizeGrip, 0, Qt::AlignBottom | Qt::AlignRight);
    m_frame->addLayout(m_buttonRow);

    m_help->hide();
    m_applyToAll->hide();
    // The set that a plain execModal shows when nothing else has chosen the buttons.
    showButtons(tr("OK"), QString(), QString(), tr("Cancel"));
    connect(m_help, &QPushButton::clicked, this, &KsDialog::openHelp);
    connect(m_yes, &QPushButton::clicked, this, &KsDialog::yesButtonClicked);
    connect(m_alt, &QPushButton::clicked, this, &KsDialog::altButtonClicked);
    connect(m_no, &QPushButton::clicked, this, &KsDialog::noButtonClicked);
    connect(m_cancel, &QPushButton::clicked, this, &KsDialog::cancelButtonClicked);
}

KsDialog::~KsDialog() = default;

void KsDialog::setTitle(const QString& title)
{
    m_title->setText(title);
    // Only the first title reaches the window title; one set earlier, for example by setAppTitle,
    // is kept.
    if (windowTitle().isEmpty())
        setWindowTitle(title);
}

QString KsDialog::title() const
{
    return m_title->text();
}

void KsDialog::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

void KsDialog::setAppTitle(const QString& text)
{
    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(":  ") + text);
}

void KsDialog::setContentWidget(QWidget* widget)
{
    // Setting the same widget again must stop here, or it would be deleted and then added back.
    // Null just removes the current content. As m_content is a plain pointer, the content must not
    // be deleted elsewhere while it is set.
    if (widget == m_content)
        return;
    delete m_content;
    m_content = widget;
    if (widget)
        m_contentPane->addWidget(widget, 1);
}

void KsDialog::setHelpPage(const QString& page, const QString& buttonText)
{
    m_helpPage = page;
    m_help->setText(buttonText.isEmpty() ? tr("Help") : buttonText);
    m_help->setVisible(!page.isEmpty());
}

void KsDialog::setSizeGripEnabled(bool enabled)
{
    m_sizeGrip->setEnabled(enabled);
    m_sizeGrip->setVisible(enabled);
}

bool KsDialog::isSizeGripEnabled() const
{
    // isHidden() reads the explicit hide flag, so the answer is right even before the dialog is on
    // screen, when isVisible() would be false.
    return m_sizeGrip->isEnabled() && !m_sizeGrip->isHidden();
}

QWidget* KsDialog::titlePane() const
{
    return m_titlePane;
}

void KsDialog::restoreDefaultButton()
{
    markDefault(m_defaultButton);
}

void KsDialog::addButtonRowWidget(QWidget* widget, bool stretch)
{
    // Inserting at the Yes button's place pushes that button right. In the row as built Yes is
    // item 4, so the widget becomes 4, the stretch 5 and Yes 6. Later calls land nearer to Yes
    // than earlier ones.
    const int at = m_buttonRow->indexOf(m_yes);
    m_buttonRow->insertWidget(at, widget);
    if (stretch)
        m_buttonRow->insertStretch(at + 1);
}

// An empty text hides its button.
void KsDialog::showButtons(const QString& yes, const QString& alt, const QString& no, const QString& cancel)
{
    const std::pair<QPushButton*, const QString*> buttons[] = {{m_yes, &yes}, {m_alt, &alt}, {m_no, &no}, {m_cancel, &cancel}};
    for (const auto& b : buttons) {
        b.first->setText(*b.second);
        b.first->setVisible(!b.second->isEmpty());
    }
}

void KsDialog::markDefault(int button)
{
    m_defaultButton = button;
    // The order must match the Result codes 0 to 3, as the loop compares the position with the
    // code: Cancel (2) picks m_cancel. A code outside that range leaves no button as default.
    QPushButton* const buttons[] = {m_yes, m_no, m_cancel, m_alt};
    for (int i = 0; i < 4; ++i)
        buttons[i]->setDefault(i == button);
}

// Every run starts alike: the parent, the place, the screen and all buttons
// enabled.
void KsDialog::prepareRun(QWidget* parent)
{
    // The parent comes first because placeOver centres on parentWidget().
    adoptParent(this, parent);
    placeOver(this, parentWidget());
    for (QPushButton* button : {m_help, m_yes, m_alt, m_no, m_cancel})
        button->setEnabled(true);
    m_applyToAll->setEnabled(true);
    runPrepared();
}

int KsDialog::execModal(QWidget* parent)
{
    prepareRun(parent);
    return runModal(this);
}

int KsDialog::execOk(QWidget* parent, const QString& okText)
{
    // With Cancel hidden, closing the dialog still returns Cancel, so callers can get a code other
    // than Yes.
    showButtons(okText, QString(), QString(), QString());
    m_applyToAll->hide();
    markDefault(Yes);
    return execModal(parent);
}

bool KsDialog::execOkCancel(QWidget* parent, const QString& okText, const QString& cancelText, int defaultButton)
{
    showButtons(okText, QString(), QString(), cancelText);
    m_applyToAll->hide();
    // No and Alt are hidden in this form, so such a default falls back to Yes.
    markDefault(defaultButton == Cancel ? Cancel : Yes);
    return execModal(parent) == Yes;
}

int KsDialog::execYesNoCancel(QWidget* parent, const QString& yesText, const QString& noText,
                              const QString& cancelText, int defaultButton, bool showApplyToAll)
{
    showButtons(yesText, QString(), noText, cancelText);
    // Cleared for each run, so a tick from an earlier question cannot turn this answer into
    // YesToAll or NoToAll.
    m_applyToAll->setChecked(false);
    m_applyToAll->setVisible(showApplyToAll);
    markDefault(defaultButton);
    return execModal(parent);
}

int KsDialog::execYesAltNoCancel(QWidget* parent, const QString& yesText, const QString& altText,
                                 const QString& noText, const QString& cancelText, int defaultButton)
{
    showButtons(yesText, altText, noText, cancelText);
    m_applyToAll->hide();
    markDefault(defaultButton);
    return execModal(parent);
}

void KsDialog::showOkCancel(QWidget* parent, const QString& okText, const QString& cancelText)
{
    showButtons(okText, QString(), QString(), cancelText);
    m_applyToAll->hide();
    markDefault(Yes);
    // Changing the flags comes before prepareRun, because adoptParent passes the current flags on
    // to setParent. Both calls can hide the window, so show() has to follow them.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setModal(false);
    prepareRun(parent);
    // This form returns at once and bypasses runModal, so an installed answer is not asked; the
    // code arrives with QDialog's finished signal.
    show();
    raise();
}

void KsDialog::setModalAnswer(ModalAnswer answer)
{
    modalAnswer() = std::move(answer);
}

// Presetting the result matters because a fresh QDialog holds 0, which is Yes in this class: an
// answer that presses nothing and returns result() would otherwise confirm. The answer is called
// through a reference to the stored function, so it must not replace itself while it runs.
int KsDialog::runModal(QDialog* dialog)
{
    if (const ModalAnswer& answer = modalAnswer()) {
        // What closing the dialog would give, unless the answer presses a button.
        dialog->setResult(qobject_cast<KsDialog*>(dialog) ? int(Cancel) : int(QDialog::Rejected));
        return answer(dialog);
    }
    return dialog->exec();
}

QWidget* KsDialog::defaultParent()
{
    if (QWidget* window = ksShellMainWindow())
        return window;
    return QApplication::activeWindow();
}

void KsDialog::adoptParent(QDialog* dialog, QWidget* parent)
{
    // If no default parent is found either, the dialog keeps the one it has.
    if (!parent)
        parent = defaultParent();
    // The form of setParent without flags would turn the dialog into an embedded child. An
    // unchanged parent is skipped, since setParent hides the widget.
    if (parent && parent != dialog->parentWidget())
        dialog->setParent(parent, dialog->windowFlags() | Qt::Dialog);
}

void KsDialog::placeOver(QWidget* widget, QWidget* anchor)
{
    QScreen* screen = anchor ? anchor->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Limiting the size to the screen also keeps the lower bound of each clamp below from
    // exceeding the upper one, which std::clamp requires.
    const QSize size = widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(available.size());
    QRect frame(QPoint(), size);
    if (anchor && anchor->isVisible())
        frame.moveCenter(anchor->mapToGlobal(anchor->rect().center()));
    else
        frame.moveCenter(available.center());
    // QRect::right() is left + width - 1, hence the + 1. On an area from 0 with width 1024, a
    // 300-wide frame may start at 724 at most, so one centred to start at 800 moves back to 724.
    frame.moveLeft(std::clamp(frame.left(), available.left(), available.right() + 1 - frame.width()));
    frame.moveTop(std::clamp(frame.top(), available.top(), available.bottom() + 1 - frame.height()));
    widget->resize(frame.size());
    widget->move(frame.topLeft());
}

void KsDialog::setHelpViewer(HelpViewer viewer)
{
    helpViewer() = std::move(viewer);
}

void KsDialog::openHelp()
{
    // Without an installed viewer a click on Help does nothing.
    if (!m_helpPage.isEmpty() && helpViewer())
        helpViewer()(m_helpPage);
}

int KsDialog::withApplyToAll(int result) const
{
    // A hidden box is ignored even if still ticked. The callers pass Yes or No only, giving 4 or 5
    // when the tick counts; any other code would come out as NoToAll.
    if (m_applyToAll->isHidden() || !m_applyToAll->isChecked())
        return result;
    return result == Yes ? YesToAll : NoToAll;
}

void KsDialog::yesButtonClicked()
{
    done(withApplyToAll(Yes));
}

void KsDialog::altButtonClicked()
{
    done(Alt);
}

void KsDialog::noButtonClicked()
{
    done(withApplyToAll(No));
}

void KsDialog::cancelButtonClicked()
{
    done(Cancel);
}

void KsDialog::accept()
{
    // QDialog's own accept() would finish with 1, which means No here. Going through the virtual
    // slot also lets an override of it see this path.
    yesButtonClicked();
}

void KsDialog::reject()
{
    // QDialog's own reject() would finish with 0, which means Yes here. This calls done()
    // directly, so an override of cancelButtonClicked is not run by Escape.
    done(Cancel);
}

void KsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs after the base handler, so the default chosen for this run has the last word when the
    // dialog appears.
    restoreDefaultButton();
}

// Dragging the title pane moves the dialog.
bool KsDialog::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseMove
        || type == QEvent::MouseButtonRelease;
    // The type is checked before the cast, because only mouse events may be read as QMouseEvent.
    if (mouse && (watched == m_titlePane || watched == m_title || watched == m_subtitle)) {
        const auto* e = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseButtonPress && e->button() == Qt::LeftButton) {
            m_dragging = true;
            // Keeps the distance from the window's corner to the pointer. A press at (500, 300) on
            // a dialog at (400, 250) stores (100, 50); moving to (520, 310) puts the dialog at
            // (420, 260).
            m_dragOffset = e->globalPos() - frameGeometry().topLeft();
            return true;
        }
        if (type == QEvent::MouseMove && m_dragging) {
            move(e->globalPos() - m_dragOffset);
            return true;
        }
        // Releasing another button during a drag does not end it.
        if (type == QEvent::MouseButtonRelease && m_dragging && e->button() == Qt::LeftButton) {
            m_dragging = false;
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
