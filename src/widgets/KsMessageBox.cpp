#include "widgets/KsMessageBox.h"

#include "core/KsMessageLog.h"
#include "widgets/KsSmallDialog.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

QString boxTitle(const QString& title)
{
    return QStringLiteral("%1 - %2").arg(QCoreApplication::applicationName(), title);
}

void showFatalError(const QString& message)
{
    KsMessageBox::showError(nullptr, message.toHtmlEscaped(), KsMessageBox::tr("Fatal error"));
}

} // namespace

bool KsMessageBox::confirm(QWidget* parent, const QString& message, const QString& acceptText,
                           const QString& cancelText)
{
    QMessageBox box(QMessageBox::Question, boxTitle(tr("Confirmation required")), message, QMessageBox::NoButton,
                    parent ? parent : KsSmallDialog::defaultParent());
    QPushButton* accept = box.addButton(acceptText, QMessageBox::AcceptRole);
    box.addButton(cancelText, QMessageBox::RejectRole);
    box.setDefaultButton(accept);
    KsDialog::runModal(&box);
    return box.clickedButton() == accept;
}

void KsMessageBox::showInformation(QWidget* parent, const QString& message, const QString& title)
{
    QMessageBox box(QMessageBox::Information, boxTitle(title), QStringLiteral("<p>%1</p>").arg(message),
                    QMessageBox::NoButton, parent ? parent : KsSmallDialog::defaultParent());
    box.setTextFormat(Qt::RichText);
    box.addButton(tr("OK"), QMessageBox::AcceptRole);
    KsDialog::runModal(&box);
}

void KsMessageBox::showError(QWidget* parent, const QString& message, const QString& title)
{
    showInformation(parent, message, title);
}

void KsMessageBox::installFatalErrorBox()
{
    KsMessageLog::setFatalErrorBox(&showFatalError);
}
