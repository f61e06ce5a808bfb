/*
 * Puts the isAllowed hook before page and resource loading and passes clicks to linkClicked. An
 * unset isAllowed refuses everything.
 */
#include "widgets/KsHelpTextView.h"

KsHelpTextView::KsHelpTextView(const Hooks& hooks)
    : m_hooks(hooks)
{
    // Otherwise QTextBrowser would follow clicked links by itself.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (m_hooks.linkClicked)
            m_hooks.linkClicked(url);
    });
}

void KsHelpTextView::load(const QUrl& url)
{
    if (m_hooks.isAllowed && m_hooks.isAllowed(url))
        setSource(url);
}

QVariant KsHelpTextView::loadResource(int type, const QUrl& name)
{
    // Relative names, such as a page's images, are made absolute first, because the hook judges
    // whole addresses.
    const QUrl resolved = name.isRelative() ? source().resolved(name) : name;
    if (!m_hooks.isAllowed || !m_hooks.isAllowed(resolved))
        return QVariant();
    return QTextBrowser::loadResource(type, resolved);
}
