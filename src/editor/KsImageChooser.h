#pragma once

#include "image/document/KsImage.h"
#include "widgets/KsMenu.h"

// The drop-down menu of the images open in the editor, each with a small
// preview and its title, sorted by title (by UTF-16 code unit). Every open
// image is listed; images whose titles are equal (files of one name from
// different folders) get their folder's name after the title. The menu is
// rebuilt from the image manager each time it is about to show and
// emptied whenever any image is about to close. Titles, modified flags and
// previews are read under each image's read lock. GUI thread only.
class KsImageChooser : public KsMenu
{
    Q_OBJECT

public:
    explicit KsImageChooser(QWidget* parent = nullptr);
    ~KsImageChooser() override;

    // Stores the image as the chosen one and emits imageSelected.
    void selectImage(const KsImageRef& image);
    KsImageRef chosenImage() const { return m_chosenImage; }

signals:
    void imageSelected(KsImageRef image);

private slots:
    void loadItems();
    void clearItems();

private:
    KsImageRef m_chosenImage;
};
