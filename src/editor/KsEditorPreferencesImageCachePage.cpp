/*
 * Edits the image cache size in megabytes through one spin box. load() sets limits and step before
 * it shows the stored size, and apply() stores the box's value only if it differs, returning
 * whether it did.
 */
#include "editor/KsEditorPreferencesImageCachePage.h"

#include "core/KsDisplayScaling.h"
#include "editor/KsEditorFolders.h"
#include "editor/KsEditorPreferences.h"
#include "io/KsFileUtils.h"
#include "widgets/KsSpinBox.h"



namespace KsEditorPreferences {

ImageCachePage::ImageCachePage(QWidget* parent)
    : KsPreferencesPage(parent)
    , m_size(new KsSpinBox)
{
    setObjectName(QStringLiteral("prefs_image_cache_page"));
    const QString text =
        tr("Specify the size of the in-memory image cache. ")
        + tr("In most cases, one-third to one-half of installed RAM is a reasonable choice on a 64-bit system. ")
        + tr("Too much can conflict with other memory-intensive applications. ")
        + tr("Too little can cause excessive disk swapping during processing, especially if you are working "
             "with large images. ")
        + tr("Your computer appears to have %1 megabytes of physical memory. ").arg(ksTotalMemoryMB());
    m_size->setFixedWidth(ksScaled(150));
    m_size->setSuffix(tr(" megabytes"));
    addStretch();
    addWidget(wrappedLabel(text));
    addSpacing(12);
    addWidget(m_size);
    addStretch();
}

ImageCachePage::~ImageCachePage() = default;

void ImageCachePage::load()
{
    const int step = imageCacheStepMegabytes();
    int maximum = maxImageCacheMegabytes();
    // Rounds the limit down to a whole number of steps: with a step of 64, a limit of 1000 becomes
    // 960. The step must not be zero.
    maximum -= maximum % step;
    // A limit below one step was rounded to 0 above; qMax() then leaves one step as the upper end.
    m_size->setRange(minImageCacheMegabytes(), qMax(maximum, step));
    m_size->setSingleStep(step);
    // Set after the range, because a spin box clamps a new value to the range in force.
    m_size->setValue(imageCacheMegabytes());
}

bool ImageCachePage::apply()
{
    if (m_size->value() == imageCacheMegabytes())
        return false;
    setImageCacheMegabytes(m_size->value());
    return true;
}

} // namespace KsEditorPreferences
