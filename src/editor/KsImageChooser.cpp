/*
 * Fills a menu with the open images just before it shows. loadItems() reads an entry per image,
 * marks equal titles, sorts, and only then creates the actions, each of which reports back through
 * selectImage() when triggered. Actions and the chosen image hold references, so clearItems()
 * drops both.
 */
#include "editor/KsImageChooser.h"

#include "core/KsDisplayScaling.h"
#include "core/KsReadLocker.h"
#include "editor/KsImageChooserAction.h"
#include "editor/KsImageChooserStyle.h"
#include "image/manager/KsImageManager.h"
#include "color/KsColorManager.h"

#include <QDir>
#include <QFileInfo>
#include <QPixmap>

#include <algorithm>
#include <vector>

namespace {

// What an entry shows of one open image, read under its lock.
struct Entry
{
    KsImageRef image;
    QString title;
    QString folder;
    bool modified = false;
    QImage preview;
};

Entry readEntry(const KsImageRef& image, const KsColorProfileRef& display)
{
    Entry entry;
    entry.image = image;
    KsReadLocker locker(image->lock());
    const KsOutputSettings& output = image->metadataRecord().output;
    entry.title = output.formatLabel();
    // The last folder alone, not the whole path: "/a/b/c.jpg" gives "b".
    entry.folder = QFileInfo(output.path).absoluteDir().dirName();
    entry.modified = image->isModified();
    entry.preview = image->thumbnail(ksScaled(48), display, true);
    return entry;
}

// Titles that occur more than once get the folder's name, so that files of
// one name from different folders can be told apart.
void markEqualTitles(std::vector<Entry>& entries)
{
    // The new titles go to a separate list so that the counts see the old ones. Two "a.jpg" from
    // folders x and y become "a.jpg (x)" and "a.jpg (y)"; changed in place, the second would find
    // no equal left and stay bare.
    std::vector<QString> shown(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const bool repeated = std::count_if(entries.begin(), entries.end(), [&](const Entry& other) {
                                  return other.title == entries[i].title;
                              }) > 1;
        shown[i] = repeated ? QStringLiteral("%1 (%2)").arg(entries[i].title, entries[i].folder) : entries[i].title;
    }
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].title = shown[i];
}

} // namespace

KsImageChooser::KsImageChooser(QWidget* parent) : KsMenu(parent)
{
    connect(this, &QMenu::aboutToShow, this, &KsImageChooser::loadItems);
    connect(KsImageManager::instance(), qOverload<KsImageRef>(&KsImageManager::imageClosing), this,
            &KsImageChooser::clearItems);
    // setStyle() does not take ownership, so all choosers can share the one instance.
    setStyle(KsImageChooserStyle::instance());
}

KsImageChooser::~KsImageChooser() = default;

void KsImageChooser::selectImage(const KsImageRef& image)
{
    m_chosenImage = image;
    emit imageSelected(image);
}

void KsImageChooser::loadItems()
{
    clearItems();
    KsImageManager* manager = KsImageManager::instance();
    const KsColorProfileRef display = KsColorManager::instance()->displayProfile();
    std::vector<Entry> entries;
    for (int i = 0; i < manager->imageCount(); ++i)
        entries.push_back(readEntry(manager->image(i), display));
    markEqualTitles(entries);
    // Sorted after the folder names are added but before the asterisk, so modified images keep
    // their alphabetical place. Entries still equal stay in the manager's order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.title < b.title; });
    for (const Entry& entry : entries) {
        auto* action = new KsImageChooserAction(entry.image, this);
        action->setText(entry.modified ? QStringLiteral("*") + entry.title : entry.title);
        // An image without a preview is still listed, just without an icon.
        if (!entry.preview.isNull())
            action->setIcon(QIcon(QPixmap::fromImage(entry.preview, Qt::ColorOnly)));
        addAction(action);
    }
}

void KsImageChooser::clearItems()
{
    // The entries are the menu's children: clear() deletes them, and with
    // them their references to the images.
    clear();
    // A choice therefore lasts only until the next show or until any image closes.
    m_chosenImage = KsImageRef();
}
