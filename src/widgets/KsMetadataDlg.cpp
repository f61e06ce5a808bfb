#include "widgets/KsMetadataDlg.h"

#include "core/KsCleanupRegistry.h"
#include "core/KsDisplayScaling.h"
#include "formats/metadata/KsMetadata.h"
#include "widgets/KsStyleManager.h"
#include "widgets/KsTextBrowser.h"

#include <QBoxLayout>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

KsMetadataDlg::KsMetadataDlg(QWidget* parent)
    : KsSmallDialog(parent)
    , m_browser(new KsTextBrowser)
{
    setTitle(tr("Metadata"));
    setAppTitle(tr("Metadata"));
    m_browser->setMinimumSize(ksScaledSize(QSize(420, 360)));
    contentLayout()->addWidget(m_browser);
}

KsMetadataDlg::~KsMetadataDlg() = default;

KsMetadataDlg* KsMetadataDlg::instance()
{
    static QPointer<KsMetadataDlg> dialog;
    if (!dialog) {
        dialog = new KsMetadataDlg;
        KsCleanupRegistry::addObject(dialog);
    }
    return dialog;
}

QRect KsMetadataDlg::placement(const QSize& size, const QPoint& point, const QRect& window, int margin)
{
    const QRect inside = window.adjusted(margin, margin, -margin, -margin);
    QRect rect(QPoint(), size.boundedTo(inside.size()));
    rect.moveCenter(point);
    rect.moveLeft(std::clamp(rect.left(), inside.left(), inside.right() + 1 - rect.width()));
    rect.moveTop(std::clamp(rect.top(), inside.top(), inside.bottom() + 1 - rect.height()));
    return rect;
}

void KsMetadataDlg::showMetadata(QWidget* parent, const QPoint& globalPoint, const KsMetadata& record)
{
    m_browser->setStyleSheetUrl(KsStyleManager::instance()->appStyleSheetUrl());
    m_browser->setHtmlText(record.reportHtml());
    showButtons(tr("Close"), QString(), QString(), QString());
    adoptParent(this, parent);
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    const QRect area = window ? window->frameGeometry() : QRect(globalPoint - QPoint(400, 300), QSize(800, 600));
    setGeometry(placement(sizeHint(), globalPoint, area));
    yesButton()->setEnabled(true);
    runModal(this);
    // The shared dialog belongs to the clean-up registry, never to a window.
    setParent(nullptr, windowFlags());
}
