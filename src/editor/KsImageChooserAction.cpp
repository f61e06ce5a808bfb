/*
 * Connects the action's own triggered signal to exec(), which passes the held image on to the
 * chooser's selectImage().
 */
#include "editor/KsImageChooserAction.h"

#include "editor/KsImageChooser.h"

KsImageChooserAction::KsImageChooserAction(const KsImageRef& image, KsImageChooser* chooser)
    : QAction(chooser), m_image(image), m_chooser(chooser)
{
    connect(this, &QAction::triggered, this, &KsImageChooserAction::exec);
}

KsImageChooserAction::~KsImageChooserAction() = default;

void KsImageChooserAction::exec()
{
    m_chooser->selectImage(m_image);
}
