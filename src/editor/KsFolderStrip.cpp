#include "editor/KsFolderStrip.h"

#include "browser/KsFolderBrowser.h"
#include "browser/KsThumbLayout.h"
#include "core/KsDisplayScaling.h"

KsFolderStrip::KsFolderStrip(QWidget* parent)
    : QSplitter(Qt::Horizontal, parent)
    , m_browser(new KsFolderBrowser(Qt::Horizontal, this))
    , m_layout(new KsThumbLayout(KsThumbLayoutBase::StripForm, this))
{
    m_browser->setThumbLayout(m_layout);
    addWidget(m_browser);
    addWidget(m_layout);
    setSizes({ksScaled(150), ksScaled(850)});
}

KsFolderStrip::~KsFolderStrip() = default;
