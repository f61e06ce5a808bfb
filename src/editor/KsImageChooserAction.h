#pragma once

#include "image/document/KsImage.h"

#include <QAction>

class KsImageChooser;

// An entry of the image chooser: it holds a counted reference to its image
// and, when triggered, hands the image to its chooser (also its parent).
class KsImageChooserAction : public QAction
{
    Q_OBJECT

public:
    KsImageChooserAction(const KsImageRef& image, KsImageChooser* chooser);
    ~KsImageChooserAction() override;

    KsImageRef image() const { return m_image; }

private slots:
    void exec();

private:
    KsImageRef m_image;
    KsImageChooser* m_chooser;
};
