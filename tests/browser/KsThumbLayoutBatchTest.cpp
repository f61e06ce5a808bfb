// The folder view's batch render and its rendering of stored previews,
// over real files, with the render dialog and every box answered.
#include "CameraJpegFixture.h"
#include "FileOpsSupport.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsCachedPreview.h"
#include "browser/KsThumbItem.h"
#include "core/KsMessageLog.h"
#include "core/KsWorkPool.h"
#include "image/dialogs/KsImageSaveDlg.h"
#include "image/document/KsImageProxy.h"
#include "image/manager/KsImageManager.h"
#include "widgets/KsStatusDlg.h"

#include <QApplication>
#include <algorithm>
#include <QCryptographicHash>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

namespace {

QByteArray hashOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// One entry of a history the render dialog reads.
void storeHistory(const QString& array, const QString& key, const QString& value)
{
    QSettings s;
    s.beginWriteArray(array, 1);
    s.setArrayIndex(0);
    s.setValue(key, value);
    s.endArray();
}

// The batch's progress dialog (not the view's own sort progress).
KsStatusDlg* batchStatus(const KsThumbLayout& view)
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* status = qobject_cast<KsStatusDlg*>(widget);
        if (status && status != view.statusDlg())
            return status;
    }
    return nullptr;
}

class KsThumbLayoutBatchTest : public ImageCommandsFixture
{
protected:
    void SetUp() override
    {
        ImageCommandsFixture::SetUp();
        // Rendering and saving previews run on the image workers, as in
        // the program.
        KsWorkPool::instance()->setThreadCount(2, false);
        // Beside each source, named after it, as JPEG.
        storeHistory("batch_dlg/file_history", "fname", "{FileName}_r");
        QSettings().setValue("batch_dlg/prev_fmt", 1);
        m_answer = [this](const ShownBox& box, QDialog* dialog) {
            for (const QLabel* label : dialog->findChildren<QLabel*>())
                m_labels << label->text();
            if (auto* form = qobject_cast<KsImageSaveDlg*>(dialog)) {
                m_profile = form->selectedProfile() ? form->selectedProfile()->description() : QString();
                form->yesButton()->click();
                if (m_afterForm)
                    m_afterForm();
                return form->result() == KsDialog::Yes;
            }
            return !m_refuse.contains(box.title);
        };
        // The progress dialog processes events as it shows a step.
        m_poll.setInterval(0);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            KsStatusDlg* status = m_view ? batchStatus(*m_view) : nullptr;
            const QString text = status ? status->messageLabel()->text() : QString();
            if (text.startsWith("Processing") && m_progress.value(m_progress.size() - 1) != text)
                m_progress << text;
            if (!text.isEmpty() && m_statusTexts.value(m_statusTexts.size() - 1) != text)
                m_statusTexts << text;
            if (!m_cancelOn.isEmpty() && text == m_cancelOn && status->cancelButton()->isEnabled())
                status->cancelButton()->click();
        });
        m_poll.start();
    }
    void TearDown() override
    {
        m_poll.stop();
        m_view.reset();
        settleEvents();
        ImageCommandsFixture::TearDown();
    }

    // Lists the image folder, selects the paths and runs the command.
    void run(const QStringList& paths, void (KsThumbLayout::*command)())
    {
        list(paths);
        ASSERT_EQ(m_view->currentActionItems().size(), paths.size());
        (m_view.get()->*command)();
        settle();
        waitUntil([this] { return !m_view->isListingPending(); });
        settle();
    }
    void list(const QStringList& paths)
    {
        openView(m_images);
        m_view->filePathsReady(m_images, paths, {});
        settle();
        select(paths);
    }
    QString rendered(const QString& source) const
    {
        return source.left(source.lastIndexOf('.')) + "_r.jpg";
    }
    bool labelShown(const QString& text) const
    {
        return std::any_of(m_labels.begin(), m_labels.end(), [&](const QString& l) { return l.contains(text); });
    }
    QStringList selectedPaths() const
    {
        QStringList paths;
        for (int i = 0; i < m_view->itemCount(); ++i) {
            if (m_view->itemAt(i)->isSelected())
                paths << m_view->itemAt(i)->path();
        }
        return paths;
    }
    QString cameraJpeg(const QString& name, int width, int height) const
    {
        const QByteArray main = fixtureJpeg(fixturePhoto(width, height));
        const QByteArray thumb = fixtureJpeg(fixturePhoto(16, 12));
        return write(imagePath(name), fixtureCameraJpeg(main, fixtureExifSegment(thumb)));
    }

    QTimer m_poll;
    QStringList m_refuse;
    QStringList m_progress;
    // Runs once the render form has been accepted.
    std::function<void()> m_afterForm;
    // Every message the progress dialog showed, in turn.
    QStringList m_statusTexts;
    // The progress message at which Cancel is pressed.
    QString m_cancelOn;
    // The texts of every label of the boxes shown.
    QStringList m_labels;
    QString m_profile;
};

} // namespace

TEST_F(KsThumbLayoutBatchTest, SkippedFilesAreConfirmedAndTheOthersRenderedInTurn)
{
    const QString a = makeJpeg("a.jpg", 40, 30);
    const QString b = write(imagePath("b.txt"), "text");
    const QString c = makeJpeg("c.jpg", 40, 30);
    const QString d = write(imagePath("d.xyz"), "data");
    const QString e = makeJpeg("e.jpg", 40, 30);
    run({a, b, c, d, e}, &KsThumbLayout::batchRender);

    const QList<ShownBox> skipped = boxesWith("Confirm skipped files");
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_EQ(skipped[0].lines, (QStringList{b, d}));
    EXPECT_TRUE(labelShown("The following files will be SKIPPED because they are not supported or because "
                                  "destination paths could not be calculated for them: "));
    EXPECT_EQ(m_progress, (QStringList{"Processing 1 of 3", "Processing 2 of 3", "Processing 3 of 3"}));
    for (const QString& source : {a, c, e})
        EXPECT_TRUE(QFileInfo::exists(rendered(source))) << source.toStdString();
    EXPECT_TRUE(boxesWith("Batch processing errors").isEmpty());
    // The folder is listed again with the processed images selected.
    EXPECT_EQ(selectedPaths(), (QStringList{a, c, e}));
}

TEST_F(KsThumbLayoutBatchTest, CancelledSkippedFilesOrOverwritesRenderNothing)
{
    const QString a = makeJpeg("a.jpg", 40, 30);
    const QString c = makeJpeg("c.jpg", 40, 30);
    write(rendered(a), "old a");
    write(rendered(c), "old c");
    m_refuse = QStringList{"Confirm overwrites"};
    run({a, c}, &KsThumbLayout::batchRender);
    const QList<ShownBox> overwrites = boxesWith("Confirm overwrites");
    ASSERT_EQ(overwrites.size(), 1);
    EXPECT_EQ(overwrites[0].lines, (QStringList{rendered(a), rendered(c)}));
    EXPECT_TRUE(labelShown("The following files already exist and will be OVERWRITTEN: "));
    EXPECT_EQ(contents(rendered(a)), "old a");
    EXPECT_EQ(contents(rendered(c)), "old c");
    EXPECT_TRUE(m_progress.isEmpty());

    // Cancel at the skipped files ends the batch before the overwrites.
    m_boxes.clear();
    m_refuse = QStringList{"Confirm skipped files"};
    const QString t = write(imagePath("t.txt"), "text");
    run({a, c, t}, &KsThumbLayout::batchRender);
    EXPECT_EQ(boxesWith("Confirm skipped files").size(), 1);
    EXPECT_TRUE(boxesWith("Confirm overwrites").isEmpty());
    EXPECT_EQ(contents(rendered(a)), "old a");
}

TEST_F(KsThumbLayoutBatchTest, AFailingImageIsListedAndTheBatchGoesOn)
{
    const QString a = makeJpeg("a.jpg", 40, 30);
    const QString bad = write(imagePath("bad.jpg"), QByteArray("\xff\xd8\xff\xe0") + " not a picture");
    const QString c = makeJpeg("c.jpg", 40, 30);
    run({a, bad, c}, &KsThumbLayout::batchRender);

    const QList<ShownBox> errors = boxesWith("Batch processing errors");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(labelShown("There were errors for the following images: "));
    ASSERT_EQ(errors[0].lines.size(), 1);
    EXPECT_TRUE(errors[0].lines[0].startsWith("bad.jpg: ")) << errors[0].lines[0].toStdString();
    EXPECT_GT(errors[0].lines[0].size(), QString("bad.jpg: ").size());
    EXPECT_TRUE(QFileInfo::exists(rendered(a)));
    EXPECT_TRUE(QFileInfo::exists(rendered(c)));
    EXPECT_FALSE(QFileInfo::exists(rendered(bad)));
}

// A render that cannot be written (its destination is a folder, which
// stops root too) or whose destination is an image open in the editor is
// listed at the end with its message and logged; no box of its own
// interrupts the batch.
TEST_F(KsThumbLayoutBatchTest, FailedSavesAreListedAtTheEndWithoutABoxEach)
{
    const QString a = makeJpeg("a.jpg", 40, 30);
    const QString b = makeJpeg("b.jpg", 40, 30);
    const QString c = makeJpeg("c.jpg", 40, 30);
    ASSERT_TRUE(QDir().mkpath(rendered(b)));
    KsMessageLog::clear();
    run({a, b, c}, &KsThumbLayout::batchRender);

    QStringList titles;
    for (const ShownBox& box : m_boxes)
        titles << box.title;
    // The form, the folder in b's place as an existing destination, and
    // the list at the end.
    ASSERT_EQ(titles.size(), 3) << titles.join(", ").toStdString();
    EXPECT_TRUE(titles[0].contains("Batch render"));
    EXPECT_TRUE(titles[1].contains("Confirm overwrites"));
    EXPECT_TRUE(titles[2].contains("Batch processing errors"));
    EXPECT_TRUE(boxesWith("Save failed").isEmpty());
    const QList<ShownBox> errors = boxesWith("Batch processing errors");
    ASSERT_EQ(errors.size(), 1);
    ASSERT_EQ(errors[0].lines.size(), 1) << errors[0].lines.join('\n').toStdString();
    EXPECT_TRUE(errors[0].lines[0].startsWith("b.jpg: Save failed: ")) << errors[0].lines[0].toStdString();
    EXPECT_GT(errors[0].lines[0].size(), QString("b.jpg: Save failed: ").size());
    EXPECT_TRUE(QFileInfo::exists(rendered(a)));
    EXPECT_TRUE(QFileInfo(rendered(b)).isDir());
    EXPECT_TRUE(QFileInfo::exists(rendered(c)));
    EXPECT_TRUE(KsMessageLog::toHtml().contains(b.toHtmlEscaped())) << KsMessageLog::toHtml().toStdString();

    // c's destination is open in the editor.
    m_boxes.clear();
    KsImageManager* manager = KsImageManager::instance();
    manager->openImage(KsImageProxy::forPath(rendered(c), 0), nullptr);
    ASSERT_EQ(manager->imageCount(), 1);
    const QByteArray openBytes = contents(rendered(c));
    run({a, c}, &KsThumbLayout::batchRender);
    const QList<ShownBox> inUse = boxesWith("Batch processing errors");
    ASSERT_EQ(inUse.size(), 1);
    EXPECT_EQ(inUse[0].lines, QStringList{"c.jpg: The image 'c_r.jpg' is being edited in another window.  "
                                          "You must close it or save to a different location."});
    EXPECT_TRUE(boxesWith("Error").isEmpty());
    EXPECT_EQ(contents(rendered(c)), openBytes);
    manager->removeImage(manager->image(0));
}

// A destination folder that cannot be written fails each of its images
// before the image is opened and rendered; the list at the end gives the
// reason, and the images with a folder that can be written are rendered.
TEST_F(KsThumbLayoutBatchTest, AnUnwritableFolderFailsItsImagesBeforeTheyAreRendered)
{
    const QString a = makeJpeg("a.jpg", 40, 30);
    const QString b = makeJpeg("b.jpg", 40, 30);
    // The subfolder of the renders becomes a file once the form has taken
    // it: no one can write into it.
    storeHistory("batch_dlg/subfolder_history", "subfolder", "out");
    ASSERT_TRUE(QDir().mkpath(imagePath("out")));
    m_afterForm = [this] {
        QDir(imagePath("out")).removeRecursively();
        write(imagePath("out"), "not a folder");
    };
    run({a, b}, &KsThumbLayout::batchRender);
    m_afterForm = nullptr;

    QStringList titles;
    for (const ShownBox& box : m_boxes)
        titles << box.title + ": " + box.lines.join(", ");
    const QList<ShownBox> errors = boxesWith("Batch processing errors");
    ASSERT_EQ(errors.size(), 1) << titles.join("; ").toStdString();
    ASSERT_EQ(errors[0].lines.size(), 2) << errors[0].lines.join('\n').toStdString();
    EXPECT_TRUE(errors[0].lines[0].startsWith("a.jpg: Save failed: ")) << errors[0].lines[0].toStdString();
    EXPECT_TRUE(errors[0].lines[0].contains(imagePath("out"))) << errors[0].lines[0].toStdString();
    EXPECT_TRUE(errors[0].lines[1].startsWith("b.jpg: Save failed: ")) << errors[0].lines[1].toStdString();
    EXPECT_EQ(m_progress, (QStringList{"Processing 1 of 2", "Processing 2 of 2"}));
    for (const QString& text : m_statusTexts)
        EXPECT_FALSE(text.startsWith("Rendering ") && text != "Rendering batch...") << text.toStdString();

    // A folder without write permission, for a user whom it stops.
    if (::geteuid() == 0)
        return;
    m_boxes.clear();
    m_statusTexts.clear();
    QFile::remove(imagePath("out"));
    ASSERT_TRUE(QDir().mkpath(imagePath("out")));
    m_afterForm = [this] { QFile::setPermissions(imagePath("out"), QFile::ReadOwner | QFile::ExeOwner); };
    run({a}, &KsThumbLayout::batchRender);
    m_afterForm = nullptr;
    QFile::setPermissions(imagePath("out"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QList<ShownBox> denied = boxesWith("Batch processing errors");
    ASSERT_EQ(denied.size(), 1);
    ASSERT_EQ(denied[0].lines.size(), 1);
    EXPECT_TRUE(denied[0].lines[0].startsWith("a.jpg: Save failed: Unable to create a temporary folder in "))
        << denied[0].lines[0].toStdString();
    for (const QString& text : m_statusTexts)
        EXPECT_FALSE(text.startsWith("Rendering ") && text != "Rendering batch...") << text.toStdString();
}

TEST_F(KsThumbLayoutBatchTest, CancellingKeepsTheImagesRenderedSoFar)
{
    const QString a = makeJpeg("a.jpg", 40, 30);
    const QString b = makeJpeg("b.jpg", 40, 30);
    const QString c = makeJpeg("c.jpg", 40, 30);
    // The person presses Cancel while the second image is being rendered.
    m_cancelOn = "Rendering b_r.jpg...";
    run({a, b, c}, &KsThumbLayout::batchRender);

    const QList<ShownBox> cancelled = boxesWith("Batch cancelled");
    ASSERT_EQ(cancelled.size(), 1);
    EXPECT_TRUE(cancelled[0].title.endsWith("Information")) << cancelled[0].title.toStdString();
    EXPECT_TRUE(QFileInfo::exists(rendered(a)));
    EXPECT_FALSE(QFileInfo::exists(rendered(b)));
    EXPECT_FALSE(QFileInfo::exists(rendered(c)));
    EXPECT_EQ(m_progress, (QStringList{"Processing 1 of 3", "Processing 2 of 3"}));
}

// Two images that map to one file, and images whose file would be their
// own or another source of the batch, are skipped before anything is
// rendered.
TEST_F(KsThumbLayoutBatchTest, DestinationsOfTheBatchNeverOverlap)
{
    storeHistory("batch_dlg/file_history", "fname", "{FileName}");
    const QString raw = write(imagePath("IMG_1.CR2"), "raw bytes that no decoder takes");
    const QString jpeg = cameraJpeg("IMG_1.JPG", 48, 32);
    const QString own = cameraJpeg("IMG_2.jpg", 48, 32);
    const QString tiffSource = cameraJpeg("IMG_3.jpg", 48, 32);
    const QString tiff = imagePath("IMG_3.tif");
    QImage(48, 32, QImage::Format_RGB32).save(tiff, "TIFF");
    const QByteArray jpegBefore = hashOf(contents(jpeg));
    const QByteArray ownBefore = hashOf(contents(own));
    const QByteArray tiffBefore = hashOf(contents(tiffSource));
    run({raw, jpeg, own, tiffSource, tiff}, &KsThumbLayout::batchRender);

    const QList<ShownBox> skipped = boxesWith("Confirm skipped files");
    ASSERT_EQ(skipped.size(), 1);
    const QString target = imagePath("IMG_1.jpg");
    EXPECT_EQ(skipped[0].lines,
              (QStringList{jpeg + " (its destination " + target + " is also the destination of " + raw + ")",
                           own + " (its destination " + own + " is one of the files of the batch)",
                           tiffSource + " (its destination " + tiffSource + " is one of the files of the batch)",
                           tiff + " (its destination " + tiffSource + " is one of the files of the batch)"}));
    EXPECT_EQ(hashOf(contents(jpeg)), jpegBefore);
    EXPECT_EQ(hashOf(contents(own)), ownBefore);
    EXPECT_EQ(hashOf(contents(tiffSource)), tiffBefore);
    // Only the raw file was tried, and it cannot be decoded.
    EXPECT_FALSE(QFileInfo::exists(target));
    const QList<ShownBox> errors = boxesWith("Batch processing errors");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].lines.value(0).startsWith("IMG_1.CR2: ")) << errors[0].lines.value(0).toStdString();
}

TEST_F(KsThumbLayoutBatchTest, RenderedFilesCarryTheChosenProfileAndSize)
{
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    QSettings().setValue("batch_dlg/size_frac", 0.5);
    const QStringList sources{cameraJpeg("p1.jpg", 640, 480), cameraJpeg("p2.jpg", 600, 400),
                              cameraJpeg("p3.jpg", 512, 512)};
    run(sources, &KsThumbLayout::batchRender);
    ASSERT_FALSE(m_profile.isEmpty());
    const QStringList sizes{"320 240", "300 200", "256 256"};
    for (int i = 0; i < sources.size(); ++i) {
        QProcess exiftool;
        exiftool.start("exiftool", {"-s3", "-ImageWidth", "-ImageHeight", "-ProfileDescription", rendered(sources[i])});
        ASSERT_TRUE(exiftool.waitForFinished(30000));
        const QStringList lines = QString::fromUtf8(exiftool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 3) << rendered(sources[i]).toStdString();
        EXPECT_EQ((lines[0] + " " + lines[1]).toStdString(), sizes[i].toStdString());
        EXPECT_EQ(lines[2].toStdString(), m_profile.toStdString());
    }
    EXPECT_TRUE(boxesWith("Error").isEmpty());
    EXPECT_TRUE(boxesWith("errors").isEmpty());
}

TEST_F(KsThumbLayoutBatchTest, RenderThumbsSavesSettingsAndStoresPreviews)
{
    const QString a = makeJpeg("a.jpg", 64, 48, true);
    const QByteArray before = contents(a);
    QSignalSpy previews(KsImageManager::instance(), &KsImageManager::previewUpdated);
    // The cell asks for its picture again as soon as the preview is stored.
    list({a});
    bool repainted = false;
    QObject context;
    QObject::connect(KsImageManager::instance(), &KsImageManager::previewUpdated, &context,
                     [&] { repainted = m_view->itemAt(0)->isPending(); });
    m_view->renderThumbs();
    settle();
    waitUntil([this] { return !m_view->isListingPending(); });
    settle();
    EXPECT_TRUE(repainted);
    EXPECT_EQ(previews.count(), 1);
    EXPECT_EQ(previews.value(0).value(0).toString(), a);
    EXPECT_NE(contents(a), before);
    KsCachedPreview preview;
    EXPECT_TRUE(KsBrowserCache::instance()->lookupPreview(a, 160, false, preview));
    EXPECT_TRUE(m_boxes.isEmpty());
    EXPECT_EQ(selectedPaths(), QStringList{a});

    // Sidecars have no reader: none is processed and no error is shown.
    previews.clear();
    const QString x = write(imagePath("b.xmp"), "<x:xmpmeta/>");
    const QString y = write(imagePath("c.xmp"), "<x:xmpmeta/>");
    run({x, y}, &KsThumbLayout::renderThumbs);
    EXPECT_EQ(previews.count(), 0);
    EXPECT_TRUE(m_boxes.isEmpty());

    // A file that cannot be opened is listed by name with its message.
    const QString bad = write(imagePath("bad.jpg"), "not a picture");
    run({x, bad}, &KsThumbLayout::renderThumbs);
    const QList<ShownBox> errors = boxesWith("Thumb/preview rendering errors");
    ASSERT_EQ(errors.size(), 1);
    ASSERT_EQ(errors[0].lines.size(), 1);
    EXPECT_TRUE(errors[0].lines[0].startsWith("bad.jpg: ")) << errors[0].lines[0].toStdString();
    EXPECT_TRUE(labelShown("There were errors for the following images: "));
}
