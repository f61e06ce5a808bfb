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
    // The browser keeps its width when the window grows: its buttons take
    // about 70 pixels, and the tree beside them shows folder names.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setSizes({ksScaled(300), ksScaled(900)});
}

KsFolderStrip::~KsFolderStrip() = default;
