#include "widgets/KsInputBox.h"

#include "core/KsCleanupRegistry.h"
#include "core/KsDisplayScaling.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

KsInputBox::KsInputBox(QWidget* parent)
    : KsSmallDialog(parent)
    , m_label(new QLabel)
    , m_edit(new QLineEdit)
{
    m_label->setObjectName(QStringLiteral("input_label"));
    m_label->setWordWrap(true);
    m_edit->setMinimumWidth(ksScaled(260));
    contentLayout()->addWidget(m_label);
    contentLayout()->addWidget(m_edit);
    setBoxTitle();
}

KsInputBox::~KsInputBox() = default;

void KsInputBox::setBoxTitle()
{
    setTitle(QCoreApplication::applicationName());
}

KsInputBox* KsInputBox::instance()
{
    static QPointer<KsInputBox> box;
    if (!box) {
        box = new KsInputBox;
        KsCleanupRegistry::addObject(box);
    }
    return box;
}

QString KsInputBox::getText(QWidget* parent, const QString& label, const QString& initialText,
                            const QString& okText, const QString& cancelText)
{
    KsInputBox* box = instance();
    box->m_label->setText(label);
    box->m_edit->setValidator(nullptr);
    box->m_edit->setEchoMode(QLineEdit::Normal);
    box->m_edit->setText(initialText);
    box->m_edit->selectAll();
    box->m_edit->setFocus();
    const bool accepted = box->execOkCancel(parent, okText, cancelText);
    // The shared box belongs to the clean-up registry, never to the window
    // it was shown over.
    box->setParent(nullptr, box->windowFlags());
    if (!accepted)
        return QString();
    const QString text = box->m_edit->text();
    return text.isNull() ? QStringLiteral("") : text;
}
