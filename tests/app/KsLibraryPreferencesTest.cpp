/*
 * Checks that the libraries' default records and the settings store stay in step. A table of rows
 * drives the round trip: the stored values are written, ksLoadLibraryDefaults fills the records,
 * and each record is then changed through its update function, after which the store must show the
 * new value. The second test covers absent keys, unreadable values and the rule that unchanged
 * fields are not written. The records and their observers are global to the process, so both tests
 * run inside a LibraryPreferencesIn scope that puts them back.
 */
#include "AppTestApp.h"
#include "app/KsLibraryPreferences.h"
#include "core/KsCoreDefaults.h"
#include "formats/imageio/KsImageIODefaults.h"
#include "formats/lensdb/KsLensDbDefaults.h"
#include "io/KsIoDefaults.h"
#include "params/KsParamsDefaults.h"

#include <QColor>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// A settings store of the test's own, and the libraries' records as a
// program without preferences has them, for the test's scope.
class LibraryPreferencesIn
{
public:
    LibraryPreferencesIn()
    {
        appTestApp();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    }
    // The order counts. The observers go first, so that resetting the records below is not
    // reported to them as a change to be saved. The store is then cleared while the path still
    // leads to the temporary folder, and only after that does the path go back to the common one.
    ~LibraryPreferencesIn()
    {
        ksSetCoreDefaultsObserver(nullptr);
        ksSetIoDefaultsObserver(nullptr);
        ksSetParamsDefaultsObserver(nullptr);
        ksSetLensDbDefaultsObserver(nullptr);
        ksSetImageIODefaultsObserver(nullptr);
        ksSetCoreDefaults(KsCoreDefaults());
        ksSetIoDefaults(KsIoDefaults());
        ksSetParamsDefaults(KsParamsDefaults());
        ksSetLensDbDefaults(KsLensDbDefaults());
        ksSetImageIODefaults(KsImageIODefaults());
        QSettings().clear();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QFile::decodeName(qgetenv("XDG_CONFIG_HOME")));
    }

private:
    QTemporaryDir m_dir;
};

// One stored value: its key, what an earlier version stored there, the
// record's value as the store holds it, and a change of that value made
// through the record, which must reach the store under the same key with
// the same type.
struct Row
{
    const char* key;
    QVariant stored;
    // A function and not a value, because the table is built before the load; it must read the
    // record at the time of the comparison.
    std::function<QVariant()> loaded;
    QVariant changed;
    // Gets the row's changed value. The rows that test a list's size ignore it and append one
    // entry instead, which brings the size from 1 to the expected 2.
    std::function<void(const QVariant&)> change;
};

void changeCore(const std::function<void(KsCoreDefaults&)>& f)
{
    ksUpdateCoreDefaults(f);
}

void changeIo(const std::function<void(KsIoDefaults&)>& f)
{
    ksUpdateIoDefaults(f);
}

// Reads the first colour of the list, which the store numbers 1. Both value() calls fall back to a
// default when the list or the entry is absent, so a failed load shows up as a wrong value and not
// as an access out of range.
QVariant savedColor(const std::function<QVariant(const KsSavedColor&)>& field)
{
    return field(ksParamsDefaults().savedColors.value(QStringLiteral("ColorList")).value(0));
}

// Indexes the first entry directly, so the list must already hold one; the load in the round trip
// test provides it.
void changeSavedColor(const std::function<void(KsSavedColor&)>& f)
{
    ksUpdateParamsDefaults([&f](KsParamsDefaults& d) { f(d.savedColors[QStringLiteral("ColorList")][0]); });
}

// An unknown id gives a default state and does not add an entry to the record.
KsFileTemplateState templateState(const char* id)
{
    return ksImageIODefaults().fileTemplates.value(QLatin1String(id));
}

// Unlike the lookup in templateState, operator[] creates the entry when the id is not there yet.
void changeTemplate(const char* id, const std::function<void(KsFileTemplateState&)>& f)
{
    ksUpdateImageIODefaults([id, &f](KsImageIODefaults& d) { f(d.fileTemplates[QLatin1String(id)]); });
}

// Entries in the store count from 1 and those in the records from 0, so color_codes/1/label
// belongs to colorCodes[0]. The rows are applied from top to bottom on the same records: a size
// row appends a second entry, and the rows after it still edit the first one. The fractional
// numbers, such as 1.5, 2.25 and 20.5, are exact in binary, so they can be compared for equality
// even after passing through a float. The value 0xFFFFFFF0 does not fit a signed int and so shows
// that the state words stay unsigned.
std::vector<Row> rows()
{
    return {
        {"editor/enable_retina", false, [] { return QVariant(ksCoreDefaults().retinaEnabled); }, true,
         [](const QVariant& v) { changeCore([&v](KsCoreDefaults& d) { d.retinaEnabled = v.toBool(); }); }},
        {"editor/high_dpi_scaling_mode", 2, [] { return QVariant(int(ksCoreDefaults().highDpiScalingMode)); }, 0,
         [](const QVariant& v) { changeCore([&v](KsCoreDefaults& d) { d.highDpiScalingMode = v.toInt(); }); }},
        {"editor/high_dpi_manual_scale_factor", 1.5f,
         [] { return QVariant(ksCoreDefaults().highDpiManualScaleFactor); }, 2.25f,
         [](const QVariant& v) {
             changeCore([&v](KsCoreDefaults& d) { d.highDpiManualScaleFactor = v.toFloat(); });
         }},
        {"app/estate0", 7u, [] { return QVariant(ksCoreDefaults().entropyState[0].value_or(0)); }, 9u,
         [](const QVariant& v) { changeCore([&v](KsCoreDefaults& d) { d.entropyState[0] = v.toUInt(); }); }},
        {"app/estate3", 0xFFFFFFF0u, [] { return QVariant(ksCoreDefaults().entropyState[3].value_or(0)); }, 3u,
         [](const QVariant& v) { changeCore([&v](KsCoreDefaults& d) { d.entropyState[3] = v.toUInt(); }); }},
        {"browser/color_codes/size", 1, [] { return QVariant(ksIoDefaults().colorCodes.size()); }, 2,
         [](const QVariant&) {
             // The new entry goes to the end, so index 0, which the next two rows change, is still
             // the loaded one.
             changeIo([](KsIoDefaults& d) { d.colorCodes.append(KsColorCode(QStringLiteral("New"), Qt::blue)); });
         }},
        {"browser/color_codes/1/label", QStringLiteral("Keep"),
         [] { return QVariant(ksIoDefaults().colorCodes.value(0).label); }, QStringLiteral("Other"),
         [](const QVariant& v) { changeIo([&v](KsIoDefaults& d) { d.colorCodes[0].label = v.toString(); }); }},
        {"browser/color_codes/1/color", QColor(1, 2, 3),
         [] { return QVariant(ksIoDefaults().colorCodes.value(0).color); }, QColor(4, 5, 6),
         [](const QVariant& v) { changeIo([&v](KsIoDefaults& d) { d.colorCodes[0].color = v.value<QColor>(); }); }},
        {"blob_mgr/import_dir", QStringLiteral("/in"), [] { return QVariant(ksIoDefaults().blobImportFolder); },
         QStringLiteral("/in2"),
         [](const QVariant& v) { changeIo([&v](KsIoDefaults& d) { d.blobImportFolder = v.toString(); }); }},
        {"blob_mgr/export_dir", QStringLiteral("/out"), [] { return QVariant(ksIoDefaults().blobExportFolder); },
         QStringLiteral("/out2"),
         [](const QVariant& v) { changeIo([&v](KsIoDefaults& d) { d.blobExportFolder = v.toString(); }); }},
        {"ColorList/size", 1,
         [] { return QVariant(ksParamsDefaults().savedColors.value(QStringLiteral("ColorList")).size()); }, 2,
         [](const QVariant&) {
             // Appending works only on a list reached through operator[]; value() would hand back
             // a copy and the record would stay as it was.
             ksUpdateParamsDefaults([](KsParamsDefaults& d) {
                 d.savedColors[QStringLiteral("ColorList")].append(
                     KsSavedColor{QStringLiteral("Added"), KsPixel{1.0f, 2.0f, 3.0f, 256.0f}});
             });
         }},
        {"ColorList/1/name", QStringLiteral("Warmish"),
         [] { return savedColor([](auto& c) { return QVariant(c.name); }); }, QStringLiteral("Cool"),
         [](const QVariant& v) { changeSavedColor([&v](KsSavedColor& c) { c.name = v.toString(); }); }},
        {"ColorList/1/R", 10.0, [] { return savedColor([](auto& c) { return QVariant(double(c.color.r)); }); }, 20.5,
         [](const QVariant& v) { changeSavedColor([&v](KsSavedColor& c) { c.color.r = v.toFloat(); }); }},
        {"ColorList/1/A", 256.0, [] { return savedColor([](auto& c) { return QVariant(double(c.color.a)); }); },
         128.0, [](const QVariant& v) { changeSavedColor([&v](KsSavedColor& c) { c.color.a = v.toFloat(); }); }},
        {"app/app_data_dir", QStringLiteral("/data"), [] { return QVariant(ksLensDbDefaults().appDataFolder); },
         QStringLiteral("/data2"),
         [](const QVariant& v) {
             ksUpdateLensDbDefaults([&v](KsLensDbDefaults& d) { d.appDataFolder = v.toString(); });
         }},
        {"file_template/seq_RenameDlg", 41, [] { return QVariant(int(templateState("RenameDlg").sequence)); }, 42,
         [](const QVariant& v) {
             changeTemplate("RenameDlg", [&v](KsFileTemplateState& s) { s.sequence = v.toInt(); });
         }},
        {"file_template/src_root_RenameDlg", QStringLiteral("/shoot"),
         [] { return QVariant(templateState("RenameDlg").sourceRoot); }, QStringLiteral("/other"),
         [](const QVariant& v) {
             // The id is the tail of the key: RenameDlg gives src_root_RenameDlg.
             changeTemplate("RenameDlg", [&v](KsFileTemplateState& s) { s.sourceRoot = v.toString(); });
         }},
        {"file_template/project_save/tiff", QStringLiteral("Wedding"),
         [] { return QVariant(templateState("save/tiff").project); }, QStringLiteral("Party"),
         [](const QVariant& v) {
             // This id contains a slash, which QSettings takes as a group separator. The key still
             // has to come out as project_save/tiff, with the slash kept.
             changeTemplate("save/tiff", [&v](KsFileTemplateState& s) { s.project = v.toString(); });
         }},
    };
}

} // namespace

TEST(KsLibraryPreferences, StoredValuesRoundTripUnderTheirKeys)
{
    LibraryPreferencesIn scope;
    // Building the table reads no record; the lambdas do that later, once the load has run.
    const std::vector<Row> table = rows();
    {
        QSettings store;
        for (const Row& row : table)
            store.setValue(QLatin1String(row.key), row.stored);
    }
    ksLoadLibraryDefaults();
    // Every loaded value is compared before the first change, so no row sees the effect of another
    // row's change.
    for (const Row& row : table)
        EXPECT_EQ(row.loaded(), row.stored) << row.key;
    for (const Row& row : table) {
        row.change(row.changed);
        // Read straight after the change and through a new QSettings object: the update has to
        // reach the store by itself, with no separate save call.
        const QVariant now = QSettings().value(QLatin1String(row.key));
        EXPECT_EQ(now, row.changed) << row.key;
        // QVariant can treat numbers of different types as equal, so the type needs a check of its
        // own.
        EXPECT_EQ(now.userType(), row.changed.userType()) << row.key;
    }
}

TEST(KsLibraryPreferences, AbsentAndUnreadableValues)
{
    LibraryPreferencesIn scope;
    {
        QSettings store;
        // The text cannot be read as a number, while the key itself is present; this is a
        // different case from the absent scaling mode below.
        store.setValue(QStringLiteral("editor/high_dpi_manual_scale_factor"), QStringLiteral("x"));
        // The size has to be there for the entry under 1 to be read at all, so that the bad colour
        // is reached.
        store.setValue(QStringLiteral("browser/color_codes/size"), 1);
        store.setValue(QStringLiteral("browser/color_codes/1/label"), QStringLiteral("Keep"));
        store.setValue(QStringLiteral("browser/color_codes/1/color"), QStringLiteral("not a colour"));
    }
    ksLoadLibraryDefaults();
    const KsCoreDefaults core = ksCoreDefaults();
    EXPECT_EQ(core.highDpiManualScaleFactor, 0.0f) << "no number reads as 0, which does not scale";
    EXPECT_EQ(core.highDpiScalingMode, KsCoreDefaults().highDpiScalingMode) << "absent keys keep the built-ins";
    EXPECT_TRUE(core.retinaEnabled);
    EXPECT_FALSE(core.entropyState[0].has_value()) << "no saved state: the pool seeds from the time";
    ASSERT_EQ(ksIoDefaults().colorCodes.size(), 1);
    // An unreadable colour does not drop the entry: the list still has its one element, and only
    // the colour is invalid.
    EXPECT_FALSE(ksIoDefaults().colorCodes.at(0).color.isValid());
    EXPECT_TRUE(ksParamsDefaults().savedColors.isEmpty());
    EXPECT_TRUE(ksImageIODefaults().fileTemplates.isEmpty());
    EXPECT_TRUE(ksLensDbDefaults().appDataFolder.isEmpty());

    // What a change leaves as it was is not written.
    ksUpdateCoreDefaults([](KsCoreDefaults& d) { d.highDpiScalingMode = 0; });
    // This creates the template t and sets one of its fields. The project and the source root keep
    // their default values, so of the three keys a template can have only seq_t may appear.
    ksUpdateImageIODefaults([](KsImageIODefaults& d) { d.fileTemplates[QStringLiteral("t")].sequence = 5; });
    const QSettings store;
    EXPECT_EQ(store.value(QStringLiteral("editor/high_dpi_scaling_mode")).toInt(), 0);
    // The scaling mode belongs to the same record as this value, yet changing the one must not
    // write the other.
    EXPECT_FALSE(store.contains(QStringLiteral("editor/enable_retina")));
    EXPECT_FALSE(store.contains(QStringLiteral("app/estate0")));
    EXPECT_EQ(store.value(QStringLiteral("file_template/seq_t")).toInt(), 5);
    EXPECT_FALSE(store.contains(QStringLiteral("file_template/project_t")));
    EXPECT_FALSE(store.contains(QStringLiteral("file_template/src_root_t")));
}
