#include "widgets/KsMessageBox.h"

#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

namespace {

void showFatalError(const QString& message)
{
    KsMessageBox::showError(nullptr, message.toHtmlEscaped(), KsMessageBox::tr("Fatal error"));
}

} // namespace

KsMessageBox::KsMessageBox(QWidget* parent)
    : KsSmallDialog(parent)
    , m_message(new QLabel)
{
    m_message->setObjectName(QStringLiteral("message_label"));
    m_message->setTextFormat(Qt::RichText);
    m_message->setWordWrap(true);
    m_message->setMinimumWidth(ksScaled(260));
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    contentLayout()->addWidget(m_message);
    setBoxTitle(QCoreApplication::applicationName());
}

KsMessageBox::~KsMessageBox() = default;

void KsMessageBox::setMessage(const QString& message)
{
    m_message->setText(message.startsWith(QLatin1String("<p>")) ? message : QStringLiteral("<p>%1</p>").arg(message));
}

QString KsMessageBox::message() const
{
    return m_message->text();
}

void KsMessageBox::setBoxTitle(const QString& title)
{
    setTitle(title);
    setWindowTitle(QStringLiteral("%1 - %2").arg(QCoreApplication::applicationName(), title));
}

bool KsMessageBox::confirm(QWidget* parent, const QString& message, const QString& acceptText,
                           const QString& cancelText)
{
    KsMessageBox box;
    box.setBoxTitle(tr("Confirmation required"));
    box.setMessage(message);
    return box.execOkCancel(parent, acceptText, cancelText, Yes);
}

bool KsMessageBox::okCancel(QWidget* parent, const QString& message, const QString& title)
{
    KsMessageBox box;
    box.setBoxTitle(title);
    box.setMessage(message);
    return box.execOkCancel(parent, tr("OK"), tr("Cancel"), Yes);
}

int KsMessageBox::askYesNoCancel(QWidget* parent, const QString& message, const QString& yesText,
                                 const QString& noText, const QString& cancelText)
{
    KsMessageBox box;
    box.setBoxTitle(tr("Confirmation required"));
    box.setMessage(message);
    const int result = box.execYesNoCancel(parent, yesText, noText, cancelText, Yes, false);
    return result == Yes || result == No ? result : int(Cancel);
}

void KsMessageBox::showMessage(QWidget* parent, const QString& message, const QString& title)
{
    KsMessageBox box;
    box.setBoxTitle(title);
    box.setMessage(message);
    box.execOk(parent, tr("OK"));
}

void KsMessageBox::showInformation(QWidget* parent, const QString& message, const QString& title)
{
    showMessage(parent, message, title);
}

void KsMessageBox::showWarning(QWidget* parent, const QString& message, const QString& title)
{
    showMessage(parent, message, title);
}

void KsMessageBox::showError(QWidget* parent, const QString& message, const QString& title)
{
    showMessage(parent, message, title);
}

void KsMessageBox::showError(QWidget* parent, const KsEx& error, const QString& title)
{
    showMessage(parent, error.message().toHtmlEscaped(), title);
}

void KsMessageBox::installFatalErrorBox()
{
    KsMessageLog::setFatalErrorBox(&showFatalError);
}
