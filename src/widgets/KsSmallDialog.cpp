/*
 * Makes a vertical pane the dialog's content and keeps a pointer to the pane's layout, through
 * which callers add their widgets.
 */
#include "widgets/KsSmallDialog.h"

#include "core/KsDisplayScaling.h"
#include "widgets/KsVPane.h"

#include <QBoxLayout>

KsSmallDialog::KsSmallDialog(QWidget* parent)
    : KsDialog(parent)
{
    auto* pane = new KsVPane;
    pane->boxLayout()->setSpacing(ksScaled(6));
    m_layout = pane->boxLayout();
    setContentWidget(pane);
    setSizeGripEnabled(false);
}

KsSmallDialog::~KsSmallDialog() = default;
