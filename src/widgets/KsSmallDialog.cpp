#include "widgets/KsSmallDialog.h"

#include "widgets/KsShellHook.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace {

KsSmallDialog::ModalAnswer& modalAnswer()
{
    static KsSmallDialog::ModalAnswer answer;
    return answer;
}

} // namespace

KsSmallDialog::KsSmallDialog(QWidget* parent)
    : QDialog(parent)
    , m_content(new QVBoxLayout)
    , m_buttons(new QDialogButtonBox(Qt::Horizontal))
{
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(m_content);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

int KsSmallDialog::execModal(QDialog* dialog)
{
    if (const ModalAnswer& answer = modalAnswer()) {
        dialog->setResult(QDialog::Rejected);
        return answer(dialog);
    }
    return dialog->exec();
}

void KsSmallDialog::setModalAnswer(ModalAnswer answer)
{
    modalAnswer() = std::move(answer);
}

QWidget* KsSmallDialog::defaultParent()
{
    if (QWidget* window = ksShellMainWindow())
        return window;
    return QApplication::activeWindow();
}

void KsSmallDialog::adoptParent(QDialog* dialog, QWidget* parent)
{
    if (!parent)
        parent = defaultParent();
    if (parent && parent != dialog->parentWidget())
        dialog->setParent(parent, dialog->windowFlags() | Qt::Dialog);
}
