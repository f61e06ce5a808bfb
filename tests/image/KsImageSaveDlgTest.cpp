/*
 * Drives the image save form as a user or its caller would: a test sets controls or calls the fill
 * and set functions, then checks the controls, the output path or the KsOutputSettings read back.
 * Each test gets a new form, built after the stored settings and library defaults are cleared;
 * tests that need a source file and a known folder list call startRun() first. The derived fixture
 * also writes ICC files and loads them into the process-wide colour manager before filling the
 * colour space list. Modal dialogs are answered by a handler that must be installed before the
 * button is clicked. Many tests select entries by index, so they depend on the entry order checked
 * in the layout test.
 */
#include "widgets/WidgetTestApp.h"

#include "image/dialogs/KsImageSaveDlg.h"
#include "io/KsMemoryStream.h"
#include "color/KsColorManager.h"
#include "color/KsRGBPrimaries.h"
#include "support/LibraryDefaults.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsTemplateEditor.h"

#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The run context and storedSequence() must use the same group, because the form stores its
// sequence under the group it was given.
const QString kGroup = QStringLiteral("image_save_dlg");

// The form with its controls and slots in reach of the tests.
class FormUnderTest : public KsImageSaveDlg
{
public:
    using KsImageSaveDlg::setRunContext;
    using KsImageSaveDlg::m_upperGrid;
    using KsImageSaveDlg::m_optionsGrid;
    using KsImageSaveDlg::m_preset;
    using KsImageSaveDlg::m_addPreset;
    using KsImageSaveDlg::m_removePreset;
    using KsImageSaveDlg::m_folder;
    using KsImageSaveDlg::m_browseFolder;
    using KsImageSaveDlg::m_subfolder;
    using KsImageSaveDlg::m_fileName;
    using KsImageSaveDlg::m_template;
    using KsImageSaveDlg::m_browseFile;
    using KsImageSaveDlg::m_projectLabel;
    using KsImageSaveDlg::m_project;
    using KsImageSaveDlg::m_seqLabel;
    using KsImageSaveDlg::m_seqStart;
    using KsImageSaveDlg::m_format;
    using KsImageSaveDlg::m_destination;
    using KsImageSaveDlg::m_size;
    using KsImageSaveDlg::m_metadata;
    using KsImageSaveDlg::m_resolution;
    using KsImageSaveDlg::m_unit;
    using KsImageSaveDlg::m_embedSettings;
    using KsImageSaveDlg::m_colorSpace;
    using KsImageSaveDlg::m_embedProfile;
    using KsImageSaveDlg::m_copyMakernote;
    using KsImageSaveDlg::m_qualityLabel;
    using KsImageSaveDlg::m_quality;
    using KsImageSaveDlg::m_bitDepthLabel;
    using KsImageSaveDlg::m_bitDepth;
    using KsImageSaveDlg::m_compressionLabel;
    using KsImageSaveDlg::m_compression;
    using KsImageSaveDlg::m_folderCompleter;
};

// Reads through the QComboBox base, so separators are returned as entries too and take up an
// index. The tests compare those with KsComboBox::separatorText().
QStringList entriesOf(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

// Returns a null string for an empty cell or a widget that is not a QLabel, so a moved label shows
// up as a failed comparison rather than a crash.
QString labelAt(QGridLayout* grid, int row, int column)
{
    QLayoutItem* item = grid->itemAtPosition(row, column);
    auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    return label ? label->text() : QString();
}

// Writes a small ICC file for the colour manager to load. The fatal assertion requires a void
// return type and leaves only this helper; the caller carries on after a failure.
void writeProfile(const QString& path, const QString& description, bool gray)
{
    KsRGBPrimaries primaries;
    KsColorProfile profile;
    // A gray profile takes just a white point, while an RGB one needs full primaries. Both get
    // gamma 2.2, so profiles written here differ in curve neither by name nor by kind.
    if (gray) {
        primaries.setWhiteD65();
        profile.createGray(description, primaries, 2.2f);
    } else {
        primaries.setAdobeRGB();
        profile.createRGB(description, primaries, 2.2f);
    }
    KsMemoryStream stream;
    profile.saveToMemory(stream);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // No explicit close is needed: the QFile destructor flushes and closes the file when the
    // helper returns.
    file.write(reinterpret_cast<const char*>(stream.data()), qint64(stream.size()));
}

// Sets only path and dimensions; the other fields keep the defaults of KsOutputSettings. The path
// need not exist.
KsOutputSettings sourceSettings(const QString& path, int width = 6000, int height = 4000)
{
    KsOutputSettings settings;
    settings.path = path;
    settings.width = width;
    settings.height = height;
    return settings;
}

// The save context's sequence as the program is given it to store.
int storedSequence()
{
    // value() yields a default-constructed entry when the group has stored nothing, so a missing
    // entry reads as the default sequence and not as an error.
    return ksImageIODefaults().fileTemplates.value(kGroup).sequence;
}

// GoogleTest constructs a new fixture for every test, so the temporary folder and the form are
// never shared between tests. The library defaults and QSettings are global and have to be reset
// by hand in SetUp().
class KsImageSaveDlgTest : public ::testing::Test
{
protected:
    // Qt widgets cannot be constructed without an application object, so this runs once before the
    // first SetUp() builds a form.
    static void SetUpTestSuite() { widgetTestApp(); }
    void SetUp() override
    {
        // Settings and defaults are cleared before the form is constructed, so nothing stored by
        // an earlier test can reach its initial state.
        QSettings().clear();
        resetLibraryDefaults();
        form = std::make_unique<FormUnderTest>();
    }
    // Destroys the form before any fixture member goes. Without this, a derived fixture's members,
    // such as its temporary profile folder, would be destroyed while the form still existed.
    void TearDown() override { form.reset(); }

    // Starts a run of the group for a source in the temporary folder, with
    // "Save to original folder", a separator and the source folder.
    void startRun(const QString& sourceName = QStringLiteral("IMG_0042.CR2"))
    {
        // Only builds the path; no source file is created. The default name makes {FileName}
        // expand to IMG_0042.
        source = dir.filePath(sourceName);
        form->setRunContext(kGroup, 0, sourceSettings(source));
        // The list is replaced after the run context is set, so its content is known whatever it
        // held before. The source folder ends up at index 2, behind the separator, and entry 0 is
        // current, which gives {FolderPath} in the unexpanded path.
        form->m_folder->clear();
        form->m_folder->addItem(QStringLiteral("Save to original folder"));
        form->m_folder->addItem(QString());
        form->m_folder->addItem(dir.path() + QLatin1Char('/'));
        form->m_folder->setCurrentIndex(0);
        form->resize(1600, form->height());
    }

    QTemporaryDir dir;
    QString source;
    std::unique_ptr<FormUnderTest> form;
};

} // namespace

// Pins the grid positions, wording and entry order. A change of any text or row in the form has to
// be repeated here, and a change of entry order also affects the tests that select by index.
TEST_F(KsImageSaveDlgTest, LayoutTextsTipsAndEntries)
{
    struct Row
    {
        QGridLayout* grid;
        int row;
        const char* label;
    };
    const Row rows[] = {{form->m_upperGrid, 0, "Preset"},        {form->m_upperGrid, 4, "Folder"},
                        {form->m_upperGrid, 5, "Subfolder"},     {form->m_upperGrid, 7, "File name"},
                        {form->m_upperGrid, 10, "Format"},       {form->m_optionsGrid, 1, "Size"},
                        {form->m_optionsGrid, 2, "Resolution"},  {form->m_optionsGrid, 3, "Color space"},
                        {form->m_optionsGrid, 4, "Quality"},     {form->m_optionsGrid, 5, "Bit depth"},
                        {form->m_optionsGrid, 6, "Compression"}};
    for (const Row& r : rows)
        EXPECT_EQ(labelAt(r.grid, r.row, 0), QLatin1String(r.label)) << r.label;
    // Metadata shares grid row 1 with Size but sits in column 4, so the loop over column 0 does
    // not reach it.
    EXPECT_EQ(labelAt(form->m_optionsGrid, 1, 4), QStringLiteral("Metadata"));
    EXPECT_EQ(form->m_projectLabel->text(), QStringLiteral("Project"));
    EXPECT_EQ(form->m_seqLabel->text(), QStringLiteral("Seq start"));
    EXPECT_EQ(form->m_destination->objectName(), QStringLiteral("file_path"));

    const std::pair<QWidget*, const char*> tips[] = {
        {form->m_preset, "Preset configurations"},
        {form->m_addPreset, "Create a new preset from current settings"},
        {form->m_removePreset, "Remove currently selected preset"},
        {form->m_folder, "Type or choose a folder, or select 'Save to original folder'"},
        {form->m_browseFolder, "Browse to a folder with a chooser dialog"},
        {form->m_subfolder, "Type a subfolder name (e.g. for use with 'Save to original folder')"},
        {form->m_fileName, "Type or choose a file name or naming template (without file extension)"},
        {form->m_template, "Build a naming template"},
        {form->m_browseFile, "Set the file and folder with a file chooser dialog"},
        {form->m_project, "Enter a project name for use with the {Project} template"},
        {form->m_seqStart, "Enter a starting number for the {Seq} templates"},
        {form->m_format, "Choose a file format and suffix"},
        {form->m_size, "Choose the output dimensions (currently limited to power-of-two sizes)"},
        {form->m_metadata, "Choose what metadata to embed in the output file"},
        {form->m_resolution, "Enter the output resolution"},
        {form->m_unit, "Choose a resolution unit"},
        {form->m_embedSettings, "Embed linked editor settings in the output file"},
        {form->m_colorSpace, "Choose the output color space"},
        {form->m_embedProfile, "Embed an ICC color profile in the output file"},
        {form->m_copyMakernote, "Copy makernote from THM or JPG sidecar file"},
        {form->m_quality, "Choose the JPEG compression quality"},
        {form->m_bitDepth, "Choose the per-channel bit depth"},
        {form->m_compression, "Lossless compression for TIFF"}};
    for (const auto& [widget, tip] : tips)
        EXPECT_EQ(widget->toolTip(), QLatin1String(tip));

    // Indexes 0 to 3 are the JPEG spellings and 4 to 7 the TIFF ones. Upper and lower case are
    // separate entries because the entry text becomes the file suffix as it stands.
    EXPECT_EQ(entriesOf(form->m_format), QStringList({"JPG", "jpg", "JPEG", "jpeg", "TIF", "tif", "TIFF", "tiff"}));
    EXPECT_EQ(entriesOf(form->m_metadata), QStringList({"Minimal", "Minimal with copyright", "Core XMP with IPTC",
                                                        "Full XMP, IPTC, EXIF, GPS"}));
    EXPECT_EQ(entriesOf(form->m_unit), QStringList({"px/in", "px/cm", "No unit"}));
    EXPECT_EQ(entriesOf(form->m_bitDepth), QStringList({"8 bit integer", "16 bit integer", "32 bit float"}));
    EXPECT_EQ(entriesOf(form->m_compression), QStringList({"None", "ZIP", "LZW"}));
    EXPECT_EQ(form->m_embedSettings->text(), QStringLiteral("Include Sorvane settings"));
    EXPECT_EQ(form->m_embedProfile->text(), QStringLiteral("Embed profile"));
    EXPECT_EQ(form->m_copyMakernote->text(), QStringLiteral("Copy makernote from sidecar"));
    // inherits() compares class names along the meta-object chain, so a validator derived from
    // QIntValidator would pass as well.
    EXPECT_EQ(form->m_seqStart->validator()->inherits("QIntValidator"), true);
}

TEST_F(KsImageSaveDlgTest, JpegShowsQualityAndTiffShowsBitDepthAndCompression)
{
    // isHidden() is used because the form is never shown here: isVisible() would be false for
    // every child, while isHidden() still tells which widgets were explicitly hidden.
    const QList<QWidget*> tiffOnly = {form->m_bitDepthLabel, form->m_bitDepth, form->m_compressionLabel,
                                      form->m_compression};
    const QList<QWidget*> jpegOnly = {form->m_qualityLabel, form->m_quality};
    // Covers both ends of the JPEG and TIFF ranges, then goes from 7 back to 1, so the TIFF
    // controls must also disappear again after having been shown.
    for (int entry : {0, 3, 4, 7, 1}) {
        form->m_format->setCurrentIndex(entry);
        const bool jpeg = entry < 4;
        for (QWidget* w : tiffOnly)
            EXPECT_EQ(w->isHidden(), jpeg) << entry;
        for (QWidget* w : jpegOnly)
            EXPECT_EQ(w->isHidden(), !jpeg) << entry;
    }
}

// Values go in as numbers, show up as entries and are read back. The way back need not return the
// input, since each entry stands for one fixed value.
TEST_F(KsImageSaveDlgTest, ValueMappingsBothWays)
{
    struct Quality
    {
        int given;
        const char* shown;
        int readBack;
    };
    // An input shows the entry with the highest value not above it, and reading returns that
    // entry's value: 97 is below 98, shows Very High and comes back as 95, while 89 falls to
    // Medium and comes back as 75.
    for (const Quality& q : {Quality{100, "Maximum", 98}, Quality{98, "Maximum", 98}, Quality{97, "Very High", 95},
                             Quality{90, "High", 90}, Quality{89, "Medium", 75}, Quality{74, "Low", 50}}) {
        form->fillQualityCombo(q.given);
        EXPECT_EQ(form->m_quality->currentText(), QLatin1String(q.shown)) << q.given;
        EXPECT_EQ(form->selectedQuality(), q.readBack) << q.given;
    }
    struct Code
    {
        int given;
        const char* shown;
        int readBack;
    };
    // A depth without an entry of its own falls back to 8 bit, as 12 does here.
    for (const Code& b : {Code{32, "32 bit float", 32}, Code{16, "16 bit integer", 16}, Code{8, "8 bit integer", 8},
                          Code{12, "8 bit integer", 8}}) {
        form->setBitDepth(b.given);
        EXPECT_EQ(form->m_bitDepth->currentText(), QLatin1String(b.shown));
        EXPECT_EQ(form->selectedBitDepth(), b.readBack);
    }
    // The codes are not list indexes: the entries run None, ZIP, LZW, but ZIP is 2 and LZW is 1.
    // An unknown code such as 5 shows None and reads back as 0.
    for (const Code& c : {Code{1, "LZW", 1}, Code{2, "ZIP", 2}, Code{0, "None", 0}, Code{5, "None", 0}}) {
        form->setCompression(c.given);
        EXPECT_EQ(form->m_compression->currentText(), QLatin1String(c.shown));
        EXPECT_EQ(form->selectedCompression(), c.readBack);
    }
    // Unit codes differ from the entry order too: px/in is entry 0 with code 2, px/cm entry 1 with
    // code 3, and No unit entry 2 with code 1. The unknown code 9 becomes No unit.
    for (const Code& u : {Code{2, "px/in", 2}, Code{3, "px/cm", 3}, Code{1, "No unit", 1}, Code{9, "No unit", 1}}) {
        KsOutputSettings in;
        in.xResolution = 240;
        in.resolutionUnit = u.given;
        form->showResolution(in);
        EXPECT_EQ(form->m_resolution->text(), QStringLiteral("240"));
        EXPECT_EQ(form->m_unit->currentText(), QLatin1String(u.shown));
        KsOutputSettings out;
        form->readResolution(out);
        EXPECT_EQ(out.resolutionUnit, u.readBack);
        // Only xResolution was set on the way in; the single text field supplies both axes on the
        // way out.
        EXPECT_EQ(out.yResolution, 240);
    }
    // Here the index itself is the filter value, so reordering the metadata entries would change
    // the meaning of the number read back.
    for (int filter = 0; filter < 4; ++filter) {
        form->m_metadata->setCurrentIndex(filter);
        EXPECT_EQ(form->selectedMetadataFilter(), filter);
    }
    form->m_format->setCurrentIndex(6);
    EXPECT_EQ(form->selectedSuffix(), QStringLiteral(".TIFF"));

    // No entry current.
    for (QComboBox* combo : {static_cast<QComboBox*>(form->m_quality), static_cast<QComboBox*>(form->m_bitDepth),
                             static_cast<QComboBox*>(form->m_compression), static_cast<QComboBox*>(form->m_unit),
                             static_cast<QComboBox*>(form->m_format)})
        combo->setCurrentIndex(-1);
    // With no current entry each reader returns a fixed fallback. The 94 matches none of the entry
    // values tested above, so it can be told apart from a selected quality.
    EXPECT_EQ(form->selectedQuality(), 94);
    EXPECT_EQ(form->selectedBitDepth(), 8);
    EXPECT_EQ(form->selectedCompression(), 0);
    EXPECT_EQ(form->selectedSuffix(), QStringLiteral(".jpg"));
    // A usable number is needed for this check, because an unusable one would reset the unit to
    // inches. With 300 in the field and no unit selected, the result is code 1, no unit.
    form->m_resolution->setText(QStringLiteral("300"));
    KsOutputSettings out;
    form->readResolution(out);
    EXPECT_EQ(out.resolutionUnit, 1);
}

// A bad number replaces the whole resolution, unit included: keeping px/cm next to a substituted
// 72 would describe a different size.
TEST_F(KsImageSaveDlgTest, UnusableResolutionBecomes72PixelsPerInch)
{
    // 65536 is one above the accepted maximum, and 4294967296 is 2 to the power of 32, which would
    // turn into 0 if cut to 32 bits. 12.5 is refused rather than rounded.
    for (const char* text : {"abc", "", "0", "-5", "65536", "4294967296", "12.5"}) {
        for (int unit = 0; unit < 3; ++unit) {
            form->m_resolution->setText(QLatin1String(text));
            form->m_unit->setCurrentIndex(unit);
            KsOutputSettings out;
            // Starts with values that all differ from the expected 72, 72 and 2, so a field that
            // readResolution() left untouched fails the test.
            out.xResolution = out.yResolution = 1;
            out.resolutionUnit = 3;
            form->readResolution(out);
            EXPECT_EQ(out.xResolution, 72) << text;
            EXPECT_EQ(out.yResolution, 72) << text;
            EXPECT_EQ(out.resolutionUnit, 2) << text;
        }
    }
    // The largest accepted value, with the chosen unit kept: entry 1 is px/cm, code 3.
    form->m_resolution->setText(QStringLiteral("65535"));
    form->m_unit->setCurrentIndex(1);
    KsOutputSettings out;
    form->readResolution(out);
    EXPECT_EQ(out.xResolution, 65535);
    EXPECT_EQ(out.resolutionUnit, 3);
}

// The 1:1 entry is present whatever the size. Each further halving is listed while at least one
// side is still above 128, so 6000 x 4000 ends at 187 x 125, as the next step, 93 x 62, fits.
// Halves are rounded down, so 257 x 257 would give 128 x 128 and gets no second entry, while 258 x
// 100 still gets 129 x 50.
TEST_F(KsImageSaveDlgTest, SizeListHalvesUntilBothSidesFitIn128)
{
    struct Case
    {
        int width, height;
        float fraction;
        int entries;
        const char* first;
        const char* last;
        int selected;
    };
    // Fractions between two entries and out of range are covered: 0.3 selects 1:4, 0.001 lies
    // below 1:32 and selects that last entry, and 0 selects full size. With 257 x 257, a fraction
    // of 0.5 has no entry to match and stays at 1:1.
    const Case cases[] = {
        {6000, 4000, 1.0f, 6, "1:1  (6000 x 4000)", "1:32  (187 x 125)", 0},
        {6000, 4000, 0.3f, 6, "1:1  (6000 x 4000)", "1:32  (187 x 125)", 2},
        {6000, 4000, 0.25f, 6, "1:1  (6000 x 4000)", "1:32  (187 x 125)", 2},
        {6000, 4000, 0.001f, 6, "1:1  (6000 x 4000)", "1:32  (187 x 125)", 5},
        {6000, 4000, 0.0f, 6, "1:1  (6000 x 4000)", "1:32  (187 x 125)", 0},
        {257, 257, 0.5f, 1, "1:1  (257 x 257)", "1:1  (257 x 257)", 0},
        {258, 100, 0.5f, 2, "1:1  (258 x 100)", "1:2  (129 x 50)", 1},
        {0, 0, 1.0f, 1, "1:1  (0 x 0)", "1:1  (0 x 0)", 0},
    };
    for (const Case& c : cases) {
        KsOutputSettings settings = sourceSettings(QString(), c.width, c.height);
        settings.sizeFraction = c.fraction;
        form->fillSizeCombo(settings);
        // A fatal check, because the lines below index the list with the expected count.
        ASSERT_EQ(form->m_size->count(), c.entries) << c.width << " " << c.fraction;
        EXPECT_EQ(form->m_size->itemText(0), QLatin1String(c.first));
        EXPECT_EQ(form->m_size->itemText(c.entries - 1), QLatin1String(c.last));
        EXPECT_EQ(form->m_size->currentIndex(), c.selected) << c.width << " " << c.fraction;
        // Entry n stands for a fraction of 1 / 2^n, so index 2 reads back as 0.25 even when 0.3
        // was given.
        EXPECT_FLOAT_EQ(form->selectedSizeFraction(), 1.0f / float(1 << c.selected));
    }
}

// These helpers turn typed text into path parts. outputPath() results elsewhere in the tests show
// the parts joined without doubled or missing slashes.
TEST_F(KsImageSaveDlgTest, StaticTextOperations)
{
    // Case is ignored and just one suffix is removed, so x.tiff.jpg keeps its .tiff. The dot is
    // required: a file called jpg keeps its name, while .jpg becomes empty.
    const std::pair<const char*, const char*> suffixes[] = {
        {"shot.JPG", "shot"}, {"shot.jpeg", "shot"}, {"a.b.Tif", "a.b"}, {"x.tiff", "x"},
        {"x.png", "x.png"},   {"jpg", "jpg"},        {".jpg", ""},        {"x.tiff.jpg", "x.tiff"}};
    for (const auto& [in, out] : suffixes)
        EXPECT_EQ(KsImageSaveDlg::stripImageSuffix(QLatin1String(in)), QLatin1String(out)) << in;

    // Folders are trimmed, cleaned and given exactly one trailing slash. In /data//out/../x/ the
    // double slash collapses and out/.. cancels out, leaving /data/x/. Blank input becomes the
    // root.
    const std::pair<const char*, const char*> folders[] = {
        {"  /data/out  ", "/data/out/"}, {"/data//out/../x/", "/data/x/"}, {"", "/"}, {"   ", "/"}, {"/", "/"}};
    for (const auto& [in, out] : folders)
        EXPECT_EQ(KsImageSaveDlg::normalizeFolder(QLatin1String(in)), QLatin1String(out)) << in;

    // Unlike a folder, an empty subfolder stays empty and a lone slash is dropped, so that no
    // extra level enters the path.
    const std::pair<const char*, const char*> subfolders[] = {
        {"out", "out/"}, {"out/", "out/"}, {"a//b/", "a/b/"}, {"", ""}, {"/", ""}};
    for (const auto& [in, out] : subfolders)
        EXPECT_EQ(KsImageSaveDlg::normalizeSubfolder(QLatin1String(in)), QLatin1String(out)) << in;

    EXPECT_EQ(KsImageSaveDlg::stripPhotoshopPrefix(QStringLiteral("[Photoshop]/tmp/a.psd")), QStringLiteral("/tmp/a.psd"));
    // The prefix is matched with its exact case; any other spelling is left as part of the path.
    EXPECT_EQ(KsImageSaveDlg::stripPhotoshopPrefix(QStringLiteral("[photoshop]/a")), QStringLiteral("[photoshop]/a"));
    form->setRunContext(QStringLiteral("batch_dlg"), 4, KsOutputSettings());
    // Keys are prefixed with the group of the current run context, so each group remembers its own
    // values. A group other than kGroup is used to show that it comes from setRunContext().
    EXPECT_EQ(form->settingsKey(QStringLiteral("prev_profile")), QStringLiteral("batch_dlg/prev_profile"));
}

TEST_F(KsImageSaveDlgTest, TypedSuffixPicksTheFormatAndLeavesOnFocusOut)
{
    // A suffix typed all in lower case picks the lower-case entry; any other mix picks the
    // upper-case one, so Jpeg gives JPEG and TiF gives TIF.
    const std::pair<const char*, const char*> typed[] = {{"x.JPG", "JPG"},   {"x.jpg", "jpg"},  {"x.Jpeg", "JPEG"},
                                                         {"x.jpeg", "jpeg"}, {"x.TiF", "TIF"},  {"x.tif", "tif"},
                                                         {"x.TIFF", "TIFF"}, {"x.tiff", "tiff"}};
    for (const auto& [name, format] : typed) {
        form->m_format->setCurrentIndex(5);
        form->m_fileName->lineEdit()->clear();
        // Real key events let the format follow each intermediate text: x.TIFF passes through
        // x.TIF, which matches TIF first, and must still end at TIFF.
        QTest::keyClicks(form->m_fileName->lineEdit(), QLatin1String(name));
        EXPECT_EQ(form->m_format->currentText(), QLatin1String(format)) << name;
    }
    form->m_format->setCurrentIndex(5);
    // A name without a known suffix leaves the chosen format alone.
    form->m_fileName->lineEdit()->setText(QStringLiteral("plain"));
    EXPECT_EQ(form->m_format->currentText(), QStringLiteral("tif"));

    form->m_fileName->lineEdit()->setText(QStringLiteral("  shot.JPEG "));
    // The form is not shown, so focus never moves by itself and the event is sent by hand.
    // sendEvent() delivers it before returning, which is why an event on the stack will do. The
    // suffix stays in the text until this point, then goes together with the surrounding spaces.
    QFocusEvent focusOut(QEvent::FocusOut);
    QCoreApplication::sendEvent(form->m_fileName, &focusOut);
    EXPECT_EQ(form->m_fileName->lineEdit()->text(), QStringLiteral("shot"));
}

// Filters 0 and 1 cannot carry the editor settings, so the box is disabled and unchecked, but its
// earlier state is remembered and restored when filter 2 or 3 is chosen.
TEST_F(KsImageSaveDlgTest, MinimalMetadataDisablesAndUnchecksTheSettingsBox)
{
    form->m_metadata->setCurrentIndex(3);
    form->m_embedSettings->setChecked(true);
    form->m_metadata->setCurrentIndex(0);
    EXPECT_FALSE(form->m_embedSettings->isEnabled());
    EXPECT_FALSE(form->m_embedSettings->isChecked());
    // Moving from one minimal filter to the other must not store the forced unchecked state over
    // the remembered one; otherwise the box would come back unchecked at filter 2.
    form->m_metadata->setCurrentIndex(1);
    EXPECT_FALSE(form->m_embedSettings->isEnabled());
    form->m_metadata->setCurrentIndex(2);
    EXPECT_TRUE(form->m_embedSettings->isEnabled());
    EXPECT_TRUE(form->m_embedSettings->isChecked());

    // An unchecked box comes back unchecked.
    form->m_embedSettings->setChecked(false);
    // Runs the same round trip with an unchecked box, which tells restoring the state from simply
    // checking the box again.
    form->m_metadata->setCurrentIndex(0);
    form->m_metadata->setCurrentIndex(3);
    EXPECT_TRUE(form->m_embedSettings->isEnabled());
    EXPECT_FALSE(form->m_embedSettings->isChecked());
}

// outputPath(false) returns the path with its tokens, outputPath(true) the expanded one that the
// destination line shows. The expansion is a trial and must leave the stored sequence alone,
// however often the line is refreshed.
TEST_F(KsImageSaveDlgTest, DestinationLineExpandsWithoutAdvancingTheSequence)
{
    startRun();
    form->m_subfolder->lineEdit()->setText(QStringLiteral("out"));
    form->m_fileName->lineEdit()->setText(QStringLiteral("{FileName}_v{Uniq1}"));
    form->m_format->setCurrentIndex(1);
    const QString expected = dir.path() + QStringLiteral("/out/IMG_0042_v1.jpg");
    // Folder entry 0 contributes the token {FolderPath} instead of its text, and the subfolder
    // typed as out gets its slash.
    EXPECT_EQ(form->outputPath(false), QStringLiteral("{FolderPath}/out/{FileName}_v{Uniq1}.jpg"));
    EXPECT_EQ(form->outputPath(true), expected);
    EXPECT_EQ(form->m_destination->text(), expected);
    EXPECT_EQ(form->folderText(true), dir.path());

    // Sequence tokens count in trial mode only.
    form->m_fileName->lineEdit()->setText(QStringLiteral("{Project}_{Seq4}"));
    form->m_project->setText(QStringLiteral("Trip"));
    form->m_seqStart->setText(QStringLiteral("7"));
    // QLineEdit::setText() does not emit textEdited, which is reserved for user input, so the
    // signal is emitted by hand for the form to take over the new start number.
    emit form->m_seqStart->textEdited(QStringLiteral("7"));
    EXPECT_EQ(form->m_destination->text(), dir.path() + QStringLiteral("/out/Trip_0007.jpg"));
    EXPECT_EQ(form->outputPath(true), dir.path() + QStringLiteral("/out/Trip_0007.jpg"));
    // The number was expanded for the line and again for outputPath(true), both times to 0007. A
    // trial that advanced it would have left 8 or more here.
    EXPECT_EQ(storedSequence(), 7);

    // A typed folder counts even while the first entry is still current.
    form->m_folder->lineEdit()->setText(QStringLiteral("/data/renders"));
    // Setting the text leaves the current index at 0, so the path has to come from the edit text
    // and not from the index; otherwise {FolderPath} would still appear.
    EXPECT_EQ(form->outputPath(false), QStringLiteral("/data/renders/out/{Project}_{Seq4}.jpg"));
}

// Each field is enabled together with its label only while the name contains a token that uses it.
// Tokens are recognised in any case and with digits, as {project}, {SEQ} and {Seq4} show, and the
// last case turns Project off again.
TEST_F(KsImageSaveDlgTest, ProjectAndSeqStartFollowTheTemplate)
{
    startRun();
    struct Case
    {
        const char* name;
        bool project, seq;
    };
    for (const Case& c : {Case{"{FileName}", false, false}, Case{"{project}_x", true, false},
                          Case{"{Project}_{Seq4}", true, true}, Case{"a{SEQ}", false, true}}) {
        form->m_fileName->lineEdit()->setText(QLatin1String(c.name));
        EXPECT_EQ(form->m_project->isEnabled(), c.project) << c.name;
        EXPECT_EQ(form->m_projectLabel->isEnabled(), c.project) << c.name;
        EXPECT_EQ(form->m_seqStart->isEnabled(), c.seq) << c.name;
        EXPECT_EQ(form->m_seqLabel->isEnabled(), c.seq) << c.name;
    }
}

TEST_F(KsImageSaveDlgTest, TemplateButtonPutsTheEditedTemplateIntoTheName)
{
    startRun();
    form->m_fileName->lineEdit()->setText(QStringLiteral("{FileName}"));
    QString initial;
    {
        // Installed before the click, because click() does not return until the modal dialog has
        // closed. The text found in the editor is kept in a variable and checked afterwards.
        ModalAnswerScope answer([&](QDialog* d) {
            auto* editor = static_cast<KsTemplateEditor*>(d);
            initial = editor->templateEdit()->text();
            editor->templateEdit()->setText(QStringLiteral("{FileName}_web"));
            editor->yesButton()->click();
            return editor->result();
        });
        form->m_template->click();
    }
    EXPECT_EQ(initial, QStringLiteral("{FileName}"));
    EXPECT_EQ(form->m_fileName->lineEdit()->text(), QStringLiteral("{FileName}_web"));
    // The destination line follows the new name at once. The suffix is .JPG since format entry 0
    // is current, and the empty subfolder adds no level to the path.
    EXPECT_EQ(form->m_destination->text(), dir.path() + QStringLiteral("/IMG_0042_web.JPG"));
    {
        // Cancelling must leave the name from the first round in place.
        ModalAnswerScope answer([](QDialog* d) {
            buttonNamed(d, QStringLiteral("Cancel"))->click();
            return d->result();
        });
        form->m_template->click();
    }
    EXPECT_EQ(form->m_fileName->lineEdit()->text(), QStringLiteral("{FileName}_web"));
}

TEST_F(KsImageSaveDlgTest, ChoosersSetFolderNameAndFormat)
{
#if defined(__SANITIZE_THREAD__)
    // The file dialogs list folders on Qt's own gatherer thread, which the
    // uninstrumented Qt library synchronises out of the sanitizer's sight.
    GTEST_SKIP() << "the file dialogs are left out under the thread sanitizer";
#endif
    startRun();
    const QString chosenFolder = dir.filePath(QStringLiteral("renders"));
    // The folder has to exist before the chooser can select a path inside it; the file shot.TIFF
    // itself does not.
    ASSERT_TRUE(QDir().mkpath(chosenFolder));
    QString title;
    {
        ModalAnswerScope answer([&](QDialog* d) {
            auto* chooser = qobject_cast<QFileDialog*>(d);
            title = chooser->windowTitle();
            chooser->selectFile(chosenFolder + QStringLiteral("/shot.TIFF"));
            // accept() is protected in QFileDialog but public in QDialog, so the call goes through
            // the base type. It is virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(chooser)->accept();
            return chooser->result();
        });
        form->m_browseFile->click();
    }
    EXPECT_EQ(title, QStringLiteral("Specify destination file name and type"));
    // One chosen path is split three ways: folder, name without suffix, and format with the case
    // as chosen. The folder text is shown with a leading space.
    EXPECT_EQ(form->m_folder->currentText(), QStringLiteral(" ") + chosenFolder + QLatin1Char('/'));
    EXPECT_EQ(form->m_fileName->lineEdit()->text(), QStringLiteral("shot"));
    EXPECT_EQ(form->m_format->currentText(), QStringLiteral("TIFF"));

    const QString other = dir.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    {
        ModalAnswerScope answer([&](QDialog* d) {
            auto* chooser = qobject_cast<QFileDialog*>(d);
            title = chooser->windowTitle();
            chooser->selectFile(other);
            static_cast<QDialog*>(chooser)->accept();
            return chooser->result();
        });
        form->m_browseFolder->click();
    }
    EXPECT_EQ(title, QStringLiteral("Select a folder"));
    // folderText() drops the leading space of the shown text, so the path can be used as it is
    // returned.
    EXPECT_EQ(form->folderText(false), other + QLatin1Char('/'));
    {
        // A rejected chooser leaves the folder as it was.
        ModalAnswerScope answer([](QDialog* d) {
            d->reject();
            return d->result();
        });
        form->m_browseFolder->click();
    }
    EXPECT_EQ(form->folderText(false), other + QLatin1Char('/'));
}

// New folders go in at index 2, behind the original-folder entry and the separator, so the latest
// one comes first. The separator is added by the first call, since the list starts with a single
// entry.
TEST_F(KsImageSaveDlgTest, SetFolderInsertsAfterTheFixedEntries)
{
    form->m_folder->clear();
    form->m_folder->addItem(QStringLiteral("Save to original folder"));
    form->setFolder(QStringLiteral("/data/a"));
    EXPECT_EQ(entriesOf(form->m_folder), QStringList({"Save to original folder", KsComboBox::separatorText(), "/data/a/"}));
    EXPECT_EQ(form->m_folder->currentIndex(), 2);
    // The text is normalised before it is stored: the outer spaces go and the trailing slash stays
    // single.
    form->setFolder(QStringLiteral(" /data/b/ "));
    EXPECT_EQ(entriesOf(form->m_folder),
              QStringList({"Save to original folder", KsComboBox::separatorText(), "/data/b/", "/data/a/"}));
    EXPECT_EQ(form->m_folder->currentIndex(), 2);
    // Found ignoring case: selected, not added.
    form->setFolder(QStringLiteral("/DATA/A"));
    EXPECT_EQ(form->m_folder->count(), 4);
    EXPECT_EQ(form->m_folder->currentIndex(), 3);
    // The entry keeps its first spelling, not the one just given. The leading space belongs to the
    // edit text only; the stored entries have none.
    EXPECT_EQ(form->m_folder->lineEdit()->text(), QStringLiteral(" /data/a/"));
}

// The completer lists the subfolders of the folder part of the text, up to the last slash, and is
// refreshed whenever the text changes.
TEST_F(KsImageSaveDlgTest, CompleterListsSubfoldersOfTheTypedFolder)
{
    startRun();
    // Resolves symbolic links in the temporary path, so that typed and expected strings use the
    // same spelling of the folder.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    for (const char* sub : {"Beta", "alpha", "gamma_Sorvane", "delta/inner"})
        ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub)));
    // A plain file, which must not turn up among the completions.
    QFile(root + QStringLiteral("/file.txt")).open(QIODevice::WriteOnly);
    auto completions = [this] {
        return static_cast<QStringListModel*>(form->m_folderCompleter->model())->stringList();
    };

    form->m_folder->lineEdit()->setText(root + QStringLiteral("/al"));
    EXPECT_EQ(form->m_folder->lineEdit()->text(), QStringLiteral(" ") + root + QStringLiteral("/al"));
    // All subfolders of the parent are offered, not only those starting with al, sorted without
    // regard to case. gamma_Sorvane is left out, and inner does not appear because it lies one
    // level deeper. Each completion carries the same leading space as the edit text, so the two
    // can match.
    EXPECT_EQ(completions(), QStringList({" " + root + "/alpha", " " + root + "/Beta", " " + root + "/delta"}));

    form->m_folder->lineEdit()->setText(root + QStringLiteral("/missing/x"));
    EXPECT_TRUE(completions().isEmpty());

    form->m_folder->lineEdit()->setText(root + QStringLiteral("/delta/"));
    // With a trailing slash the folder itself is the one listed, not its parent.
    EXPECT_EQ(completions(), QStringList({" " + root + "/delta/inner"}));

    // The first entry shown lists nothing.
    form->m_folder->setCurrentIndex(2);
    // Entry 2 was selected just before so that this is a real change: a combo box sends no index
    // signal when the same index is set again.
    form->m_folder->setCurrentIndex(0);
    EXPECT_TRUE(completions().isEmpty());

    // Emitting the signal stands in for a pick from the popup. The picked folder gains a trailing
    // slash, ready for typing the next level.
    emit form->m_folderCompleter->activated(QStringLiteral(" ") + root + QStringLiteral("/alpha"));
    EXPECT_EQ(form->m_folder->lineEdit()->text(), QStringLiteral(" ") + root + QStringLiteral("/alpha/"));
}

// The colour folder holds a few display profiles; the manager is the
// process-wide one.
class KsImageSaveDlgProfilesTest : public KsImageSaveDlgTest
{
protected:
    // The base SetUp() must come first because it creates the form used below. The profiles are
    // written before init(), which is given their folder, and each test points the shared manager
    // at its own temporary folder.
    void SetUp() override
    {
        KsImageSaveDlgTest::SetUp();
        const QString folder = colors.filePath(QStringLiteral("icc_profiles"));
        ASSERT_TRUE(QDir().mkpath(folder));
        writeProfile(folder + QStringLiteral("/zed.icc"), QStringLiteral("Zed Display"), false);
        // The lower-case name exposes a case-sensitive sort, which would put it behind Zed
        // Display.
        writeProfile(folder + QStringLiteral("/apple.icc"), QStringLiteral("apple monitor"), false);
        // Same primaries and gamma 2.2 as Zed Display, so just the name marks it as linear. It is
        // still listed, but must not become the default.
        writeProfile(folder + QStringLiteral("/lin.icc"), QStringLiteral("My Linear Wide"), false);
        writeProfile(folder + QStringLiteral("/gray.icc"), QStringLiteral("Gray Display 2.2"), true);
        KsColorManager::instance()->init(folder);
        form->setRunContext(kGroup, 0, sourceSettings(QStringLiteral("/data/a.CR2")));
    }

    // Skips the chosen profile and the separator. This fits only the integer-output list; the one
    // for float TIFF has neither.
    QStringList afterSeparator() const { return entriesOf(form->m_colorSpace).mid(2); }

    QTemporaryDir colors;
};

TEST_F(KsImageSaveDlgProfilesTest, SortedListAfterTheChosenEntryAndTheNullProfile)
{
    form->fillProfileCombo(KsColorProfile::sRGB());
    const QStringList entries = entriesOf(form->m_colorSpace);
    // Six is the chosen entry, the separator and the four profiles written in SetUp(). More are
    // allowed, as the manager may offer others. The check is fatal because entries are read by
    // index next.
    ASSERT_GE(entries.size(), 6);
    EXPECT_EQ(entries.at(0), KsColorProfile::sRGB()->description());
    EXPECT_EQ(entries.at(1), KsComboBox::separatorText());
    EXPECT_FALSE(form->m_colorSpace->isItemEnabled(1));
    EXPECT_EQ(form->m_colorSpace->currentIndex(), 0);
    EXPECT_EQ(form->selectedProfile()->guid(), KsColorProfile::sRGB()->guid());
    QStringList sorted = afterSeparator();
    for (const char* d : {"Zed Display", "apple monitor", "My Linear Wide", "Gray Display 2.2"})
        EXPECT_TRUE(sorted.contains(QLatin1String(d))) << d;
    QStringList lower;
    for (const QString& s : sorted)
        lower.append(s.toLower());
    // Compares the lower-cased list with a sorted copy of itself, so the order is tested without
    // knowing which other profiles the manager adds.
    QStringList expected = lower;
    std::stable_sort(expected.begin(), expected.end());
    EXPECT_EQ(lower, expected);
    form->m_colorSpace->setCurrentIndex(int(entries.indexOf(QStringLiteral("Zed Display"))));
    EXPECT_EQ(form->selectedProfile()->description(), QStringLiteral("Zed Display"));
}

// The preselection is tried in order: the given profile if it is not linear, then the remembered
// one if it is not linear, then Adobe RGB.
TEST_F(KsImageSaveDlgProfilesTest, RememberedProfileIsTheDefaultAndLinearNeverPreselected)
{
    // No profile and no remembered one: Adobe RGB.
    form->fillProfileCombo(KsColorProfileRef());
    EXPECT_EQ(form->m_colorSpace->currentText(), KsColorProfile::adobeRGB()->description());

    // Stored after the form was built, so the remembered name has to be read anew each time the
    // list is filled. The null profile counts as no profile, just like an empty reference.
    QSettings().setValue(form->settingsKey(QStringLiteral("prev_profile")), QStringLiteral("Zed Display"));
    form->fillProfileCombo(KsColorProfile::nullProfile());
    EXPECT_EQ(form->m_colorSpace->currentText(), QStringLiteral("Zed Display"));
    EXPECT_EQ(form->selectedProfile()->description(), QStringLiteral("Zed Display"));

    // A linear profile handed in is passed over for integer output, and the remembered Zed Display
    // takes its place.
    for (const KsColorProfileRef& linear : {KsColorProfile::proPhotoLinearRGB(), KsColorProfile::sRGBLinear(),
                                            KsColorProfile::grayscaleLinear()}) {
        form->fillProfileCombo(linear);
        EXPECT_EQ(form->m_colorSpace->currentText(), QStringLiteral("Zed Display"));
    }
    // A remembered linear space is no default for integer output either.
    QSettings().setValue(form->settingsKey(QStringLiteral("prev_profile")), QStringLiteral("My Linear Wide"));
    form->fillProfileCombo(KsColorProfile::nullProfile());
    EXPECT_EQ(form->m_colorSpace->currentText(), KsColorProfile::adobeRGB()->description());
}

// The short list needs both a TIFF format and 32 bit depth. It holds two linear profiles with no
// chosen entry or separator in front, so its indexes start at the first profile.
TEST_F(KsImageSaveDlgProfilesTest, FloatTiffOffersOnlyTheLinearSpaces)
{
    const QStringList linear = {KsColorProfile::proPhotoLinearRGB()->description(),
                                KsColorProfile::grayscaleLinear()->description()};
    EXPECT_EQ(linear, QStringList({"ProPhoto Linear RGB", "Grayscale Linear"}));
    form->m_format->setCurrentIndex(4);
    form->setBitDepth(32);
    EXPECT_EQ(entriesOf(form->m_colorSpace), linear);
    EXPECT_EQ(form->m_colorSpace->currentIndex(), 0);
    form->fillProfileCombo(KsColorProfile::grayscaleLinear());
    EXPECT_EQ(form->m_colorSpace->currentIndex(), 1);
    // A profile that is not linear is not added to the short list; the selection falls back to its
    // first entry.
    form->fillProfileCombo(KsColorProfile::sRGB());
    EXPECT_EQ(entriesOf(form->m_colorSpace), linear);
    EXPECT_EQ(form->m_colorSpace->currentIndex(), 0);

    // Leaving 32 bit rebuilds the full list. The linear space selected until now is not carried
    // over, and nothing is remembered, so Adobe RGB is chosen.
    form->setBitDepth(16);
    EXPECT_EQ(form->m_colorSpace->currentText(), KsColorProfile::adobeRGB()->description());
    EXPECT_TRUE(afterSeparator().contains(QStringLiteral("Zed Display")));

    // Changing the format alone does not rebuild the list.
    form->m_format->setCurrentIndex(0);
    // With JPG current, 32 bit does not count as float output, so the full list stays.
    form->setBitDepth(32);
    EXPECT_TRUE(afterSeparator().contains(QStringLiteral("Zed Display")));
    // Now TIFF and 32 bit are both set, yet the full list remains, as a format change does not
    // refill it. Contrast the start of this test, where the depth was set after the format.
    form->m_format->setCurrentIndex(5);
    EXPECT_TRUE(afterSeparator().contains(QStringLiteral("Zed Display")));
}

// Grabs the form in its JPEG and its TIFF state into the build folder.
TEST_F(KsImageSaveDlgProfilesTest, Screenshots)
{
    // Replaces the run context from SetUp() with a source in the temporary folder, so the
    // destination line has a path to expand.
    startRun();
    form->m_subfolder->lineEdit()->setText(QStringLiteral("out"));
    form->m_fileName->lineEdit()->setText(QStringLiteral("{FileName}_v{Uniq1}"));
    form->fillQualityCombo(95);
    form->fillSizeCombo(sourceSettings(source));
    form->showResolution(KsOutputSettings());
    form->fillProfileCombo(KsColorProfileRef());
    form->m_metadata->setCurrentIndex(3);
    const QString folder = QCoreApplication::applicationDirPath();
    // Entries 1 and 5 are jpg and tif, one for each set of visible controls.
    for (int format : {1, 5}) {
        form->m_format->setCurrentIndex(format);
        // Sized after the format is set, because the hidden and shown rows change the size hint.
        // This also undoes the wide size from startRun().
        form->resize(form->sizeHint());
        form->move(20, 20);
        form->show();
        // Lets pending layout and paint events run, so the grab shows the form in its final
        // arrangement.
        QCoreApplication::processEvents();
        const QString name = format == 1 ? QStringLiteral("render_dialog_jpeg") : QStringLiteral("render_dialog_tiff");
        const QPixmap shot = form->grab();
        EXPECT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
        form->hide();
    }
}
