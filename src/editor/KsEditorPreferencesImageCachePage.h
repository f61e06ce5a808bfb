#pragma once

#include "widgets/KsPreferencesPage.h"

class KsSpinBox;

namespace KsEditorPreferences {

// "Image cache": the size of the in-memory tile cache, used from the next
// start.
class ImageCachePage : public KsPreferencesPage
{
    Q_OBJECT

public:
    explicit ImageCachePage(QWidget* parent = nullptr);
    ~ImageCachePage() override;

    KsSpinBox* sizeBox() const { return m_size; }

public slots:
    void load() override;
    bool apply() override;

private:
    KsSpinBox* m_size;
};

} // namespace KsEditorPreferences
