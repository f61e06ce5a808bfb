/*
 * Checks the cache page of the browser preferences against the process-wide KsBrowserCache and
 * QSettings. A test puts the cache into a known state, builds a CachePage, lets load() fill the
 * controls, changes them and calls apply(), then compares what the cache and the settings hold.
 * Clearing runs through two hooks: the modal answer, which replaces the person at the message
 * boxes, and the clear function, which a test can swap for one that observes or throws. Sizes,
 * hooks and the memory override outlive a test, so the fixture resets them.
 */
#include "BrowserCacheFixture.h"
#include "BrowserWorkSupport.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserPreferences.h"
#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "io/KsFileUtils.h"
#include "widgets/KsDialog.h"
#include "widgets/KsDoubleSpinBox.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsSpinBox.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <stdexcept>

using KsBrowserPreferences::CachePage;

namespace {

const char kDiskKey[] = "browser/disk_cache/size";
const char kMemoryKey[] = "browser/proxy_cache/size";

// The page over the process-wide browser cache, opened on a temporary
// folder; the answer plays the person for the confirmation and records
// every box it is shown.
class KsBrowserPreferencesTest : public BrowserWorkFixture
{
protected:
    void SetUp() override
    {
        BrowserWorkFixture::SetUp();
        m_savedMemory = KsBrowserCache::instance()->memoryCacheSize();
        m_savedLimit = KsBrowserCache::instance()->diskCacheSize();
    }
    void TearDown() override
    {
        // The handler from answer() holds this fixture's pointer and a clear function may hold
        // references to a test's locals, so neither may stay installed once the test is over.
        KsDialog::setModalAnswer({});
        CachePage::setClearFunction({});
        ksOverrideTotalMemoryMB(0);
        KsBrowserCache::instance()->setMemoryCacheSize(m_savedMemory);
        KsBrowserCache::instance()->setDiskCacheSize(m_savedLimit);
        BrowserWorkFixture::TearDown();
    }

    // Confirmations are answered with the answer given; error boxes are
    // recorded.
    void answer(bool yes)
    {
        // The handler stays in place until the next call or TearDown, so an error box that follows
        // a confirmed clearing gets the same answer and lands in m_boxes behind the confirmation.
        KsDialog::setModalAnswer([this, yes](QDialog* dialog) {
            auto* box = qobject_cast<KsMessageBox*>(dialog);
            // EXPECT_NE with a return of its own, because the ASSERT macros return void and cannot
            // be used in a lambda that returns int. Cancel then ends the unexpected dialog before
            // the null pointer is used.
            EXPECT_NE(box, nullptr);
            if (!box)
                return int(KsDialog::Cancel);
            m_boxes << box->title() + ": " + box->message();
            if (box->title() == "Confirmation required") {
                EXPECT_EQ(box->yesButton()->text(), "Yes");
                EXPECT_EQ(box->cancelButton()->text(), "No");
            }
            return yes ? int(KsDialog::Yes) : int(KsDialog::Cancel);
        });
    }
    QString storeRecord(const QString& name)
    {
        const QString path = makeFile(name);
        KsBrowserCache* cache = KsBrowserCache::instance();
        cache->insertPreview(path, 160, BrowserCacheFixture::preview(160, 40));
        return cache->recordPath(path, 160);
    }

    // The disk limit needs 64 bits, as the page goes up to 128 gigabytes, or 128000000000 bytes;
    // 1024 megabytes of memory, or 1 << 30, still fit an int.
    int m_savedMemory = 0;
    int64_t m_savedLimit = 0;
    QStringList m_boxes;
};

// Gives an empty string for a null item, another kind of widget or a label without word wrap, so
// comparing the text also proves that the label wraps.
QString labelText(QLayoutItem* item)
{
    auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    return label && label->wordWrap() ? label->text() : QString();
}

int spacing(QLayoutItem* item)
{
    QSpacerItem* spacer = item ? item->spacerItem() : nullptr;
    return spacer ? spacer->sizeHint().height() : -1;
}

bool isStretch(QLayoutItem* item)
{
    QSpacerItem* spacer = item ? item->spacerItem() : nullptr;
    return spacer && spacer->sizePolicy().verticalPolicy() == QSizePolicy::Expanding;
}

} // namespace

TEST_F(KsBrowserPreferencesTest, ControlsTopToBottom)
{
    // The page is not loaded in this test, so the 8192 in the first text comes from the
    // constructor and the override has to be in force before it runs.
    ksOverrideTotalMemoryMB(8192);
    CachePage page;
    QBoxLayout* layout = page.boxLayout();
    ASSERT_EQ(layout->count(), 14);
    EXPECT_TRUE(isStretch(layout->itemAt(0)));
    EXPECT_EQ(labelText(layout->itemAt(1)), "Specify the size of the browser memory cache."
                                            "There are diminishing returns above 256 megabytes. "
                                            "Your computer has 8192 megabytes of physical memory. ");
    EXPECT_EQ(spacing(layout->itemAt(2)), ksScaled(12));
    EXPECT_EQ(layout->itemAt(3)->widget(), page.memorySizeBox());
    EXPECT_EQ(spacing(layout->itemAt(4)), ksScaled(20));
    EXPECT_EQ(labelText(layout->itemAt(5)),
              "Specify the size of the for the browser disk cache.  A gigabyte is enough for roughly 100,000 small "
              "thumbnails, 10,000 large thumbnails, or 1000-2000 previews. ");
    EXPECT_EQ(spacing(layout->itemAt(6)), ksScaled(12));
    EXPECT_EQ(layout->itemAt(7)->widget(), page.diskSizeBox());
    QLayout* row = layout->itemAt(8)->layout();
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->count(), 2);
    EXPECT_EQ(row->itemAt(0)->widget(), page.deleteButton());
    EXPECT_NE(row->itemAt(1)->spacerItem(), nullptr);
    EXPECT_EQ(spacing(layout->itemAt(9)), ksScaled(20));
    EXPECT_EQ(labelText(layout->itemAt(10)),
              "Previews rendered from raw files can be saved in a '_Sorvane' subfolder in each image folder instead "
              "of in the central cache.  This allows quick regeneration of thumbnails and previews if your image "
              "collection is moved or if the cache is reset.  However, when enabled for SMB network drives on OS "
              "X, in some cases it appears to trigger instability in the operating system. ");
    EXPECT_EQ(spacing(layout->itemAt(11)), ksScaled(12));
    EXPECT_EQ(layout->itemAt(12)->widget(), page.subfolderBox());
    EXPECT_TRUE(isStretch(layout->itemAt(13)));

    EXPECT_EQ(page.memorySizeBox()->suffix(), " megabytes");
    EXPECT_EQ(page.memorySizeBox()->width(), ksScaled(150));
    EXPECT_EQ(page.diskSizeBox()->suffix(), " gigabytes");
    EXPECT_EQ(page.diskSizeBox()->width(), ksScaled(150));
    EXPECT_EQ(page.diskSizeBox()->decimals(), 1);
    EXPECT_EQ(page.deleteButton()->text(), "Delete contents...");
    EXPECT_EQ(page.subfolderBox()->text(), "Save rendered previews in subfolders. ");
}

TEST_F(KsBrowserPreferencesTest, MemoryBoxFollowsThePhysicalMemory)
{
    // The maximum rises with the physical memory and levels off at 1024: 256 gives 64, 1024 gives
    // 192, and both 8192 and 16384 give 1024. The minimum and the step stay at 32.
    const struct
    {
        int64_t memoryMB;
        int maximum;
    } cases[] = {{8192, 1024}, {1024, 192}, {16384, 1024}, {256, 64}};
    for (const auto& c : cases) {
        ksOverrideTotalMemoryMB(c.memoryMB);
        CachePage page;
        page.load();
        EXPECT_EQ(page.memorySizeBox()->minimum(), 32) << c.memoryMB;
        EXPECT_EQ(page.memorySizeBox()->maximum(), c.maximum) << c.memoryMB;
        EXPECT_EQ(page.memorySizeBox()->singleStep(), 32) << c.memoryMB;
    }
    ksOverrideTotalMemoryMB(8192);
    KsBrowserCache::instance()->setMemoryCacheSize(96 << 20);
    CachePage page;
    page.load();
    EXPECT_EQ(page.memorySizeBox()->value(), 96);
    page.memorySizeBox()->setValue(160);
    EXPECT_FALSE(page.apply());
    EXPECT_EQ(KsBrowserCache::instance()->memoryCacheSize(), 160 << 20);
    EXPECT_EQ(QSettings().value(kMemoryKey).toInt(), 160 << 20);
}

TEST_F(KsBrowserPreferencesTest, DiskStepFollowsTheValue)
{
    KsBrowserCache::instance()->setDiskCacheSize(512000000);
    CachePage page;
    page.load();
    KsDoubleSpinBox* disk = page.diskSizeBox();
    EXPECT_DOUBLE_EQ(disk->minimum(), 0.1);
    EXPECT_DOUBLE_EQ(disk->maximum(), 128.0);
    EXPECT_DOUBLE_EQ(disk->value(), 0.5);
    EXPECT_DOUBLE_EQ(disk->singleStep(), 0.1);

    // The step is 0.1 below 1, 1.0 from 1 up to below 10, and 5.0 from 10 on. The cases sit on
    // both sides of each border (0.9 and 1.0, 9.9 and 10.0) and move down as well as up, so a step
    // that could only grow would fail.
    const struct
    {
        const char* typed;
        double step;
    } cases[] = {{"1.0", 1.0}, {"10.0", 5.0}, {"9.9", 1.0}, {"0.9", 0.1}, {"128", 5.0}};
    for (const auto& c : cases) {
        // Typing involves no Enter and no loss of focus, so the step has to follow while the text
        // is being entered. The old text is selected first, since the keys would otherwise be
        // inserted into it.
        disk->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(disk, c.typed);
        EXPECT_DOUBLE_EQ(disk->singleStep(), c.step) << c.typed;
    }

    // A stored limit of a few gigabytes loads with its own step.
    KsBrowserCache::instance()->setDiskCacheSize(4000000000);
    page.load();
    EXPECT_DOUBLE_EQ(page.diskSizeBox()->singleStep(), 1.0);
}

TEST_F(KsBrowserPreferencesTest, ApplyStoresTheShownSizes)
{
    // The shown number times 1000000000 must come out exact. In double arithmetic 4.1 * 1e9 lands
    // just below 4100000000, so cutting off the fraction would store 4099999999; this case tells
    // rounding from truncation.
    const struct
    {
        double shown;
        int64_t stored;
    } cases[] = {{2.5, 2500000000}, {4.1, 4100000000}, {0.1, 100000000}, {128.0, 128000000000}};
    for (const auto& c : cases) {
        // Back to a limit that shows as 0.5, a number none of the cases uses, because a value
        // equal to the loaded one would not be written.
        KsBrowserCache::instance()->setDiskCacheSize(512000000);
        CachePage page;
        page.load();
        page.diskSizeBox()->setValue(c.shown);
        EXPECT_FALSE(page.apply());
        EXPECT_EQ(KsBrowserCache::instance()->diskCacheSize(), c.stored) << c.shown;
        EXPECT_EQ(QSettings().value(kDiskKey).toLongLong(), c.stored) << c.shown;
    }
}

// Writing the shown numbers back would turn 512000000 bytes into 500000000 and 20 megabytes into
// 32, so opening the page and applying it must not change a size by itself.
TEST_F(KsBrowserPreferencesTest, UntouchedPageWritesNeitherSize)
{
    // The default limit of 512,000,000 shows as 0.5 and a memory size
    // below the box's range as its minimum; neither is written back.
    ASSERT_FALSE(QSettings().contains(kDiskKey));
    ksOverrideTotalMemoryMB(8192);
    KsBrowserCache* cache = KsBrowserCache::instance();
    cache->setDiskCacheSize(512000000);
    // The removal follows the setter, so a key that the setter may have written is gone and one
    // found later comes from the page.
    QSettings().remove(kDiskKey);
    cache->setMemoryCacheSize(20 << 20);
    QSettings().remove(kMemoryKey);
    const uint32_t counter = cache->reclaimCounter();

    CachePage page;
    page.load();
    EXPECT_DOUBLE_EQ(page.diskSizeBox()->value(), 0.5);
    EXPECT_EQ(page.memorySizeBox()->value(), 32);
    page.apply();
    EXPECT_FALSE(QSettings().contains(kDiskKey));
    EXPECT_FALSE(QSettings().contains(kMemoryKey));
    EXPECT_EQ(cache->diskCacheSize(), 512000000);
    EXPECT_EQ(cache->memoryCacheSize(), 20 << 20);
    EXPECT_EQ(cache->reclaimCounter(), counter);

    // A change back to the loaded value writes nothing either.
    page.diskSizeBox()->setValue(3.0);
    page.diskSizeBox()->setValue(0.5);
    page.apply();
    EXPECT_FALSE(QSettings().contains(kDiskKey));
}

TEST_F(KsBrowserPreferencesTest, SubfolderOptionIsWrittenOnEveryApply)
{
    KsBrowserCache::setSavePreviewsInSubfolders(true);
    CachePage page;
    page.load();
    EXPECT_TRUE(page.subfolderBox()->isChecked());
    page.subfolderBox()->click();
    page.apply();
    EXPECT_FALSE(KsBrowserCache::savePreviewsInSubfolders());
    page.load();
    EXPECT_FALSE(page.subfolderBox()->isChecked());
    // With the key removed and the box untouched since load(), the key can come back only if
    // apply() saves the option without comparing, unlike the two sizes.
    QSettings().remove("browser/save_previews_in_subfolders");
    page.apply();
    EXPECT_TRUE(QSettings().contains("browser/save_previews_in_subfolders"));
}

TEST_F(KsBrowserPreferencesTest, ClearingAsksFirst)
{
    const QString record = storeRecord("IMG_1.JPG");
    ASSERT_TRUE(QFile::exists(record));
    const QString root = KsBrowserCache::instance()->rootPath() + "/.root";
    CachePage page;

    answer(false);
    page.deleteButton()->click();
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_EQ(m_boxes[0], "Confirmation required: <p>Are you sure you want to delete the contents of the browser "
                          "disk cache?  This will require thumbnails to be regenerated. Thumbnail generation can "
                          "be time-consuming, especially for raw images that have been edited. </p>");
    EXPECT_TRUE(QFile::exists(record));

    bool waitCursor = false;
    // The hook runs inside click(), so it can note the cursor while the clearing is in progress
    // and then do the real clear(). The references to locals hold because the button's handler has
    // finished when click() returns.
    CachePage::setClearFunction([&] {
        waitCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        KsBrowserCache::instance()->clear();
    });
    answer(true);
    page.deleteButton()->click();
    EXPECT_EQ(m_boxes.size(), 2);
    EXPECT_TRUE(waitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_TRUE(QFile::exists(root));
    EXPECT_EQ(KsBrowserCache::instance()->accountedSize(), 0);
}

TEST_F(KsBrowserPreferencesTest, ClearingFailuresAreShown)
{
    // A KsEx has its own text shown, with the angle brackets escaped because the message is
    // markup; the std::runtime_error gives a fixed text, so its word disk does not appear.
    const struct
    {
        std::function<void()> clear;
        QString shown;
    } cases[] = {
        {[] { throw KsEx("Cannot remove <cache>"); },
         "Error: <p>An error occurred while clearing the browser cache: Cannot remove &lt;cache&gt;</p>"},
        {[] { throw std::runtime_error("disk"); },
         "Error: <p>An unspecified error occured while clearing the browser cache</p>"},
    };
    for (const auto& c : cases) {
        m_boxes.clear();
        CachePage::setClearFunction(c.clear);
        answer(true);
        CachePage page;
        page.clearDiskCache();
        ASSERT_EQ(m_boxes.size(), 2);
        EXPECT_EQ(m_boxes[1], c.shown);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}
