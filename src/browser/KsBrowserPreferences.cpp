/*
 * Connects a page of cache settings with the browser cache. load fills the boxes and remembers
 * what they then show; apply compares against those remembered values, so it relies on an earlier
 * load. The checkbox is written on each apply without such a comparison. Emptying the disk cache
 * does not wait for apply: it runs straight from its button once the user has confirmed.
 */
#include "browser/KsBrowserPreferences.h"

#include "browser/KsBrowserCache.h"
#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "core/KsOverrideCursor.h"
#include "io/KsFileUtils.h"
#include "widgets/KsDoubleSpinBox.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsSpinBox.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>

#include <cmath>

namespace KsBrowserPreferences {

namespace {

// Shifting converts between bytes and megabytes: 268,435,456 >> 20 is 256, and 256 << 20 gives the
// bytes back. A remainder below one megabyte is lost on the way to the box.
constexpr int kMegabyteShift = 20;
constexpr double kGigabyte = 1e9;
constexpr int kMemoryStepMB = 32;

// One function for the whole process, shared by all pages. It is returned by reference so that
// setClearFunction can replace it, and as a local static it exists from the first call on,
// whatever the order of static initialization.
std::function<void()>& clearFunction()
{
    static std::function<void()> function;
    return function;
}

QLabel* wrappedLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

} // namespace

CachePage::CachePage(QWidget* parent)
    : KsPreferencesPage(parent)
    , m_memorySize(new KsSpinBox)
    , m_diskSize(new KsDoubleSpinBox)
    , m_deleteButton(new KsPushButton(tr("Delete contents...")))
    , m_subfolderPreviews(new QCheckBox(tr("Save rendered previews in subfolders. ")))
{
    setObjectName(QStringLiteral("prefs_browser_caches_page"));
    const QString memoryText =
        tr("Specify the size of the browser memory cache.") + tr("There are diminishing returns above 256 megabytes. ")
        + tr("Your computer has %1 megabytes of physical memory. ").arg(ksTotalMemoryMB());
    const QString diskText = tr("Specify the size of the for the browser disk cache.  ")
                             + tr("A gigabyte is enough for roughly 100,000 small thumbnails, 10,000 large "
                                  "thumbnails, or 1000-2000 previews. ");
    const QString previewsText =
        tr("Previews rendered from raw files can be saved in a '_Sorvane' subfolder in each image folder instead "
           "of in the central cache.  ")
        + tr("This allows quick regeneration of thumbnails and previews if your image collection is moved or if "
             "the cache is reset.  ")
        + tr("However, when enabled for SMB network drives on OS X, in some cases it appears to trigger "
             "instability in the operating system. ");
    m_memorySize->setFixedWidth(ksScaled(150));
    m_memorySize->setSuffix(tr(" megabytes"));
    m_diskSize->setFixedWidth(ksScaled(150));
    m_diskSize->setSuffix(tr(" gigabytes"));
    m_diskSize->setDecimals(1);

    addStretch();
    addWidget(wrappedLabel(memoryText));
    addSpacing(ksScaled(12));
    addWidget(m_memorySize);
    addSpacing(ksScaled(20));
    addWidget(wrappedLabel(diskText));
    addSpacing(ksScaled(12));
    addWidget(m_diskSize);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(m_deleteButton);
    buttonRow->addStretch();
    addLayout(buttonRow);
    addSpacing(ksScaled(20));
    addWidget(wrappedLabel(previewsText));
    addSpacing(ksScaled(12));
    addWidget(m_subfolderPreviews);
    addStretch();

    // valueChanged can be overloaded in Qt, so the double version is picked explicitly. The
    // connection exists before load runs, so a value set there already adjusts the step.
    connect(m_diskSize, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &CachePage::diskCacheValueChanged);
    connect(m_deleteButton, &QPushButton::clicked, this, &CachePage::clearDiskCache);
}

CachePage::~CachePage() = default;

void CachePage::setClearFunction(std::function<void()> clear)
{
    clearFunction() = std::move(clear);
}

void CachePage::load()
{
    KsBrowserCache* cache = KsBrowserCache::instance();
    // The range goes in before the value, because a spin box clamps setValue to the range it has
    // at that moment.
    m_memorySize->setRange(KsBrowserCache::minMemoryCacheSize() >> kMegabyteShift,
                           KsBrowserCache::maxMemoryCacheSize() >> kMegabyteShift);
    m_memorySize->setSingleStep(kMemoryStepMB);
    m_memorySize->setValue(cache->memoryCacheSize() >> kMegabyteShift);
    m_diskSize->setRange(0.1, 128.0);
    m_diskSize->setSingleStep(0.1);
    // The box keeps one decimal: 4,260,000,000 bytes become 4.26 and are held as 4.3.
    m_diskSize->setValue(double(cache->diskCacheSize()) / kGigabyte);
    // Called directly because setValue sends no signal when the value stays the same. On a second
    // load with 20.0 already in the box, the step would otherwise remain at the 0.1 set above
    // instead of 5.0.
    diskCacheValueChanged(m_diskSize->value());
    m_subfolderPreviews->setChecked(KsBrowserCache::savePreviewsInSubfolders());
    // Read back from the boxes, not from the cache, so that clamping and rounding are included and
    // an untouched box compares exactly equal in apply.
    m_loadedMemoryMB = m_memorySize->value();
    m_loadedDiskGB = m_diskSize->value();
}

bool CachePage::apply()
{
    KsBrowserCache* cache = KsBrowserCache::instance();
    if (m_memorySize->value() != m_loadedMemoryMB)
        cache->setMemoryCacheSize(m_memorySize->value() << kMegabyteShift);
    // Rounded, not truncated: 4.1 times 10^9 is 4,099,999,999.9999995 in
    // binary floating point.
    if (m_diskSize->value() != m_loadedDiskGB)
        cache->setDiskCacheSize(std::llround(m_diskSize->value() * kGigabyte));
    KsBrowserCache::setSavePreviewsInSubfolders(m_subfolderPreviews->isChecked());
    return false;
}

// Makes the step grow with the value: 0.9 steps by 0.1, 1.0 by 1.0 and 10.0 by 5.0. The limits lie
// just under 1 and 10, so a value that floating point leaves a hair below either still gets the
// larger step.
void CachePage::diskCacheValueChanged(double d)
{
    if (d <= 0.999)
        m_diskSize->setSingleStep(0.1);
    else if (d <= 9.999)
        m_diskSize->setSingleStep(1.0);
    else
        m_diskSize->setSingleStep(5.0);
}

void CachePage::clearDiskCache()
{
    const QString question =
        tr("Are you sure you want to delete the contents of the browser disk cache?  ")
        + tr("This will require thumbnails to be regenerated. ")
        + tr("Thumbnail generation can be time-consuming, especially for raw images that have been edited. ");
    if (!KsMessageBox::confirm(this, question, tr("Yes"), tr("No")))
        return;
    KsOverrideCursor cursor;
    QString error;
    // Failures become text here, since Qt does not support an exception leaving a slot that a
    // signal called.
    try {
        if (clearFunction())
            clearFunction()();
        else
            KsBrowserCache::instance()->clear();
    } catch (const KsEx& e) {
        // Escaped so that a character such as < in the message is not read as markup in rich text.
        error = tr("An error occurred while clearing the browser cache: %1").arg(e.message().toHtmlEscaped());
    } catch (...) {
        error = tr("An unspecified error occured while clearing the browser cache");
    }
    // The error box shows with the normal cursor.
    cursor.release();
    // An empty string stands for success; both handlers above put fixed text into it, so even an
    // exception without a message is reported.
    if (!error.isEmpty())
        KsMessageBox::showError(this, error, tr("Error"));
}

} // namespace KsBrowserPreferences
