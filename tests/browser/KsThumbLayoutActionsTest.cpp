/*
 * Checks that actions on grid cells end up in the metadata of the right files. Edits are started
 * by grid calls or by mouse presses on a cell, and the results are read back from disk, or from
 * the open image's record, rather than from the cells. The browser hook has to be installed before
 * an edit, and menus and dialogs need their answer set up before the action that opens them. Where
 * exiftool is installed, it gives a second opinion on some of the written sidecars.
 */
#include "ThumbGridSupport.h"
#include "formats/imageio/DngFixture.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserHookInstaller.h"
#include "browser/KsThumbItem.h"
#include "formats/metadata/KsMetadata.h"
#include "image/manager/KsBrowserHook.h"
#include "image/manager/KsSettingsChooser.h"
#include "io/KsColorCode.h"
#include "pixel/KsImageUtils.h"
#include "widgets/KsDialog.h"
#include "widgets/KsMenu.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsMetadataDlg.h"
#include "widgets/KsTextBrowser.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {


// What a file's metadata says, through the program's own reader.
struct Fields
{
    // The defaults are what a file without these fields reads as: untagged, unrated, no label, and
    // orientation 1, which is unturned.
    bool tagged = false;
    float rating = 0;
    QString label;
    int orientation = 1;
};

Fields fieldsOf(const KsMetadata& record)
{
    Fields fields;
    fields.tagged = record.xmpBasic.Tagged.valueOr(false);
    fields.rating = record.xmpBasic.Rating.valueOr(0.0f);
    fields.label = record.xmpBasic.Label.valueOr(QString());
    fields.orientation = int(record.tiff.Orientation.valueOr(KsMeta_tiff::OrientationEnum(1)));
    return fields;
}

Fields readBack(const QString& path)
{
    KsMetadata record;
    record.load(path, 0);
    return fieldsOf(record);
}

Fields readSidecar(const QString& sidecar)
{
    // Loads the sidecar alone, so it also works where the image file does not exist.
    KsMetadata record;
    record.loadXmpSidecar(sidecar);
    return fieldsOf(record);
}

QString sidecarOf(const QString& path)
{
    const QFileInfo info(path);
    // Only the last suffix is replaced: "IMG_1.CR2" becomes "IMG_1.xmp", and "a.b.CR2" would
    // become "a.b.xmp".
    return info.path() + "/" + info.completeBaseName() + ".xmp";
}

// exiftool's reading of a sidecar (numbers as numbers); empty without it.
QJsonObject exiftool(const QString& sidecar)
{
    // The tool is optional. Callers skip their extra checks on an empty object, so its absence
    // does not fail a test.
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        return {};
    QProcess process;
    process.start("exiftool", {"-j", "-n", "-XMP:all", sidecar});
    if (!process.waitForFinished(20000))
        return {};
    // With -j the output is an array holding one object per file, and one file was asked for.
    const QJsonArray all = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    return all.isEmpty() ? QJsonObject() : all.first().toObject();
}

// Six raw files (stand-ins for Canon CR2 files) in cells of 144 x 168 on a
// 1000 x 700 canvas; each edit writes the file's ".xmp" sidecar.
class KsThumbLayoutActionsTest : public ThumbGridFixture
{
protected:
    // The grid is left to the test, since some tests need the thread pool or the colour codes in
    // place before it is made.
    void SetUp() override
    {
        ThumbGridFixture::SetUp();
        ksForgetColorCodes();
        ksInstallBrowserHook();
        for (int i = 0; i < 6; ++i)
            m_files << rawFile(QString("IMG_%1.CR2").arg(i));
    }
    void TearDown() override
    {
        KsDialog::setModalAnswer({});
        ksSetSettingsChooser(KsSettingsChooser());
        // The grid goes while the hook is still installed, so cells being destroyed never meet an
        // empty one.
        m_grid.reset();
        ksSetBrowserHook(KsBrowserHook());
        ksForgetColorCodes();
        ThumbGridFixture::TearDown();
    }

    QString rawFile(const QString& name) const
    {
        const QString path = imagePath(name);
        // An ASSERT would not compile in a function that returns a value, so a failed write is
        // reported and the path is returned anyway.
        EXPECT_TRUE(DngFixture().writeAsCr2(path));
        return path;
    }

    void makeActionGrid(const QStringList& files)
    {
        m_grid = std::make_unique<ActionGrid>();
        m_grid->show();
        setCanvasSize(*m_grid, 1000, 700);
        QList<KsImageProxy> list;
        for (const QString& file : files)
            list << KsImageProxy::forPath(file, 0);
        m_grid->addMulti(list);
        settle();
    }
    void select(const QString& pattern)
    {
        // Cells beyond the end of the pattern are deselected, so an empty pattern clears the whole
        // selection.
        for (int i = 0; i < m_grid->itemCount(); ++i)
            m_grid->itemAt(i)->setSelected(i < pattern.size() && pattern[i] == '1');
    }
    // A left press on a part of a cell, the pointer moved there first.
    void pressAt(int index, const QPoint& inCell)
    {
        const QPoint at = cellPoint(*m_grid, index, inCell);
        moveTo(*m_grid, at);
        QTest::mousePress(m_grid->canvas(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(m_grid->canvas(), Qt::LeftButton, {}, at);
    }
    void setOrientation(int index, int orientation)
    {
        KsMetadata record;
        record.tiff.Orientation.set(KsMeta_tiff::OrientationEnum(orientation), 1);
        // The list names the one cell to change, so the selection plays no part. Only the
        // orientation is marked as edited.
        m_grid->applyMetadataEdit(record, KsThumbLayoutBase::EditOrientation, {m_grid->itemAt(index)});
    }
    QString tags() const
    {
        QString pattern;
        // Runs over the six files of the fixture, whatever the grid shows, and trusts the disk
        // rather than the cells.
        for (const QString& file : m_files)
            pattern += readBack(file).tagged ? '1' : '0';
        return pattern;
    }
    // Every box and dialog is recorded by type and title and cancelled.
    void recordBoxes()
    {
        // An entry reads "class|title|message". A dialog that is no message box leaves the last
        // field empty, and the parent is stored at the same index in the other list.
        KsDialog::setModalAnswer([this](QDialog* dialog) {
            auto* box = qobject_cast<KsMessageBox*>(dialog);
            auto* ks = qobject_cast<KsDialog*>(dialog);
            boxes << QString("%1|%2|%3")
                         .arg(dialog->metaObject()->className(), ks ? ks->title() : QString(),
                              box ? box->message() : QString());
            parents << dialog->parentWidget();
            return int(KsDialog::Cancel);
        });
    }

    QStringList m_files;
    std::unique_ptr<ActionGrid> m_grid;
    QStringList boxes;
    QList<QWidget*> parents;
};

} // namespace

TEST_F(KsThumbLayoutActionsTest, TaggingActsOnTheActionItems)
{
    startPool();
    makeActionGrid(m_files);
    // A selected untagged item: every selected item, tagged or not.
    select("110000");
    m_grid->toggleTagged(0);
    EXPECT_EQ(tags(), "110000");
    select("111000");
    // The clicked cell decides for the whole selection: item 2 is untagged, so items 0 to 2 are
    // set to tagged. Items 0 and 1 already were and stay so; flipping them one by one would give
    // "001000".
    m_grid->toggleTagged(2);
    EXPECT_EQ(tags(), "111000");
    // An item outside the selection: that item alone.
    m_grid->toggleTagged(4);
    EXPECT_EQ(tags(), "111010");
    // A click on the tag box of a tagged item that is not selected.
    pressAt(4, QPoint(5, 5));
    EXPECT_EQ(tags(), "111000");

    const QJsonObject seen = exiftool(sidecarOf(m_files[2]));
    if (!seen.isEmpty()) {
        // The tag is stored as the first part of the Prefs value, where 1 stands for tagged.
        EXPECT_TRUE(seen.value("Prefs").toString().startsWith("1:")) << seen.value("Prefs").toString().toStdString();
    }

    // The cell asks again and the fresh properties carry the tag.
    KsCachedProperties properties;
    // The fresh properties arrive later, so pending events are run before each look into the
    // cache.
    EXPECT_TRUE(waitUntil([&] {
        settle();
        return KsBrowserCache::instance()->lookupMemoryProperties(m_files[2], properties) && properties.isTagged();
    }));
}

TEST_F(KsThumbLayoutActionsTest, OpenImagesAnswerFromTheirRecord)
{
    makeActionGrid(m_files);
    const KsImageProxy proxy = m_grid->itemAt(0)->imageProxy();
    KsImageRef image(new KsImage);
    image->metadataRecord().xmpBasic.Tagged.set(true, 1);
    // The open image starts with values that differ from the file's, so the results tell which
    // source was used. Working from the file would give tagged and orientation 6; working from the
    // record gives untagged and 1.
    image->metadataRecord().tiff.Orientation.set(KsMeta_tiff::OrientationEnum(8), 1);
    proxy.setImage(image);
    // The file says untagged and 1; the open image says tagged and 8.
    m_grid->toggleTagged(0);
    m_grid->rotateRight(0);
    // The proxy lets go of the image so that the file is read, while the local reference keeps the
    // record alive for the last two checks.
    proxy.setImage(KsImageRef());
    const Fields fields = readBack(m_files[0]);
    EXPECT_FALSE(fields.tagged);
    EXPECT_EQ(fields.orientation, 1);
    // The fallback values here and in the next line are wrong on purpose: a missing field fails
    // the check instead of passing as a default.
    EXPECT_FALSE(image->metadataRecord().xmpBasic.Tagged.valueOr(true));
    EXPECT_EQ(int(image->metadataRecord().tiff.Orientation.valueOr(KsMeta_tiff::OrientationEnum(0))), 1);
}

TEST_F(KsThumbLayoutActionsTest, RatingSlotAndColorLabelWriteTheirFields)
{
    makeActionGrid(m_files);
    // Slot 4 of a 144-pixel cell: x from 80 to 93 at the top.
    pressAt(1, QPoint(86, 5));
    EXPECT_EQ(readBack(m_files[1]).rating, 4.0f);
    // Item 0 was not selected and not clicked, so not even an empty sidecar may appear for it.
    EXPECT_FALSE(QFile::exists(sidecarOf(m_files[0])));

    select("011000");
    const QPoint labelArea(110, 5);
    // The answer is prepared before the press, because the press is what opens the menu.
    answerNextMenu([](QMenu* menu) { choose(menu, "Superior"); });
    pressAt(2, labelArea);
    EXPECT_EQ(readBack(m_files[1]).label, "Superior");
    EXPECT_EQ(readBack(m_files[2]).label, "Superior");
    // Writing a label must leave the other fields of an existing sidecar alone.
    EXPECT_EQ(readBack(m_files[1]).rating, 4.0f);
    const QJsonObject labelled = exiftool(sidecarOf(m_files[2]));
    if (!labelled.isEmpty()) {
        EXPECT_EQ(labelled.value("Label").toString(), "Superior");
    }

    // "No color code" writes an empty label, which the merge into the
    // sidecar turns into no label at all.
    answerNextMenu([](QMenu* menu) { choose(menu, "No color code"); });
    pressAt(1, labelArea);
    // Both items are still selected, so a press on item 1 clears both labels. Item 2 was never
    // rated and reads as 0.
    for (int i : {1, 2}) {
        EXPECT_EQ(readBack(m_files[i]).label, "") << i;
        EXPECT_EQ(readBack(m_files[i]).rating, i == 1 ? 4.0f : 0.0f) << i;
    }
    // Nothing chosen: nothing written.
    const QByteArray before = [&] {
        QFile file(sidecarOf(m_files[1]));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    answerNextMenu([](QMenu* menu) { menu->close(); });
    pressAt(1, labelArea);
    QFile after(sidecarOf(m_files[1]));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);

    const QJsonObject seen = exiftool(sidecarOf(m_files[1]));
    if (!seen.isEmpty()) {
        EXPECT_EQ(seen.value("Rating").toDouble(), 4.0);
        // The field must be absent, which the program's own reader cannot tell from an empty
        // label.
        EXPECT_FALSE(seen.contains("Label"));
    }
}

TEST_F(KsThumbLayoutActionsTest, RotationGivesOneOrientationToEveryActionItem)
{
    makeActionGrid(m_files);
    setOrientation(0, 6);
    ASSERT_EQ(readBack(m_files[0]).orientation, 6);
    select("110000");
    // The new value is computed once, from the clicked cell: 6 turned right is 3. Item 1 gets the
    // same 3, although turning its own 1 would have given 6.
    m_grid->rotateRight(0);
    EXPECT_EQ(readBack(m_files[0]).orientation, 3);
    EXPECT_EQ(readBack(m_files[1]).orientation, 3);
    const QJsonObject seen = exiftool(sidecarOf(m_files[1]));
    if (!seen.isEmpty()) {
        EXPECT_EQ(seen.value("Orientation").toInt(), 3);
    }

    // From every orientation, the turned file shows the shown picture
    // turned: 90 degrees clockwise to the right, 270 to the left.
    QImage picture(3, 2, QImage::Format_RGB32);
    for (int i = 0; i < 6; ++i)
        picture.setPixel(i % 3, i / 3, qRgb(40 * i, 255 - 40 * i, 7 * i));
    // Turns a TIFF orientation into the program's own code and applies it, which gives the picture
    // as a viewer would show it.
    const auto shown = [&](int tiff) { return ksOrientQImage(picture, int(orientationFromTiff(unsigned(tiff)))); };
    select("");
    for (int tiff = 1; tiff <= 8; ++tiff) {
        setOrientation(3, tiff);
        m_grid->rotateRight(3);
        EXPECT_EQ(shown(readBack(m_files[3]).orientation), ksOrientQImage(shown(tiff), 1)) << "right from " << tiff;
        // The turn to the right has changed the file, so the starting orientation is written again
        // before the turn to the left.
        setOrientation(3, tiff);
        m_grid->rotateLeft(3);
        EXPECT_EQ(shown(readBack(m_files[3]).orientation), ksOrientQImage(shown(tiff), 3)) << "left from " << tiff;
    }
}

TEST_F(KsThumbLayoutActionsTest, ColorLabelMenuListsTheLabels)
{
    setColorCodes(lightroomColorCodes());
    makeActionGrid(m_files);
    m_grid->buildColorLabelMenu();
    // Twice: the menu is built anew each time.
    m_grid->buildColorLabelMenu();
    const QList<QAction*> actions = m_grid->colorLabelMenu()->actions();
    QStringList texts;
    for (const QAction* action : actions)
        texts << (action->isSeparator() ? QString("--") : action->text());
    EXPECT_EQ(texts, QStringList({"No color code", "Red", "Yellow", "Green", "Blue", "Purple", "--", "Preferences..."}));
    // The entry that clears the label carries a single space, not an empty string.
    EXPECT_EQ(actions[0]->data().toString(), " ");
    const QList<KsColorCode> codes = lightroomColorCodes();
    for (int i = 0; i < codes.size(); ++i) {
        // Offset by one because "No color code" comes before the labels.
        const QAction* action = actions[i + 1];
        EXPECT_EQ(action->data().toString(), codes[i].label);
        EXPECT_FALSE(action->isCheckable());
        const QImage swatch = action->icon().pixmap(16, 16).toImage();
        ASSERT_FALSE(swatch.isNull());
        // The middle of the icon is sampled, away from whatever its edge may look like.
        EXPECT_EQ(QColor(swatch.pixel(8, 8)), codes[i].color) << i;
    }

    // "Preferences..." opens the colour label dialog and writes nothing.
    recordBoxes();
    answerNextMenu([](QMenu* menu) { choose(menu, "Preferences..."); });
    pressAt(0, QPoint(110, 5));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("KsColorCodeDlg|Configure color labels")) << boxes[0].toStdString();
    EXPECT_FALSE(QFile::exists(sidecarOf(m_files[0])));
}

TEST_F(KsThumbLayoutActionsTest, ClipboardAndPopupGoThroughTheBoxes)
{
    makeActionGrid(m_files);
    recordBoxes();
    m_grid->pasteSettings();
    ASSERT_EQ(boxes.size(), 1);
    // Nothing is selected at this point, so pasting stops with an error box, whose parent must be
    // the grid.
    EXPECT_EQ(boxes[0], "KsMessageBox|Error|<p>You must select one or more target images.</p>");
    EXPECT_EQ(parents[0], m_grid.get());

    QStringList asked;
    // The first function is asked for an open image, the second for a record read from a file.
    // Returning 0 picks no settings. Both write to a local list, so TearDown has to replace them.
    ksSetSettingsChooser(KsSettingsChooser{
        [&](const QString& title, const KsImageRef&, const QString&) { asked << "image " + title; return 0u; },
        [&](const QString& title, const KsMetadata&, const QString&) { asked << "file " + title; return 0u; }});
    // With no selection, the context item is the source of the copy. It has no open image, hence
    // the "file" question.
    m_grid->setContextItemIndex(2);
    m_grid->copySettings();
    EXPECT_EQ(asked, QStringList({"file Choose settings to copy"}));

    // The info button shows the file's record in the metadata dialog.
    boxes.clear();
    pressAt(3, QPoint(125, 5));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("KsMetadataDlg|")) << boxes[0].toStdString();
    EXPECT_TRUE(KsMetadataDlg::instance()->browser()->toPlainText().contains("Canon"));
}

TEST_F(KsThumbLayoutActionsTest, BadTargetsDoNothingOrCountAsDefaults)
{
    const QString gone = imagePath("GONE.CR2");
    const QString blocked = rawFile("BLOCKED.CR2");
    // A directory now occupies the sidecar's path, so no file can be written there.
    ASSERT_TRUE(QDir().mkpath(sidecarOf(blocked)));
    makeActionGrid({m_files[0], gone, blocked});
    recordBoxes();
    // Lists files only, so the directory made above does not appear and a new sidecar would.
    const QStringList before = QDir(imagePath("")).entryList(QDir::Files);

    // The grid has the indexes 0 to 2: one value below the range, the first above it, and one far
    // beyond.
    for (int index : {-1, 3, 99}) {
        m_grid->toggleTagged(index);
        m_grid->setRating(index, 3);
        m_grid->rotateLeft(index);
        m_grid->rotateRight(index);
        m_grid->showColorLabelMenu(index);
        m_grid->showMetadataPopup(index);
        m_grid->showContextMenu(index);
    }
    EXPECT_EQ(QDir(imagePath("")).entryList(QDir::Files), before);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();

    // A file that cannot be read counts as untagged and unturned.
    m_grid->toggleTagged(1);
    m_grid->rotateRight(1);
    // The image does not exist, so the sidecar is read directly. It was still written, with
    // orientation 1 turned right to 6.
    const Fields fields = readSidecar(sidecarOf(gone));
    EXPECT_TRUE(fields.tagged);
    EXPECT_EQ(fields.orientation, 6);

    // A sidecar that cannot be written: the image manager's own box.
    m_grid->setRating(2, 5);
    // A count of one also shows that the edits of the missing file brought up no box.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains("Metadata update failed for target")) << boxes[0].toStdString();
}
