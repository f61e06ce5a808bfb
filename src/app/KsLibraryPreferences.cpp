/*
 * Copies defaults records between the settings store and the lower libraries, with a load and a
 * store function for each library. ksLoadLibraryDefaults runs the load functions, which build a
 * record and hand it over whole, then installs the store functions as observers. An observer gets
 * the record before and after a change and writes the differences. The two functions of a pair
 * share their key names, so a change to how one treats a key has to be matched in the other.
 */
#include "app/KsLibraryPreferences.h"

#include "core/KsCoreDefaults.h"
#include "formats/imageio/KsImageIODefaults.h"
#include "formats/lensdb/KsLensDbDefaults.h"
#include "io/KsIoDefaults.h"
#include "params/KsParamsDefaults.h"

#include <QColor>
#include <QSettings>

namespace {

const char* const kRetinaKey = "editor/enable_retina";
const char* const kScalingModeKey = "editor/high_dpi_scaling_mode";
const char* const kManualFactorKey = "editor/high_dpi_manual_scale_factor";
const char* const kEntropyKeys[4] = {"app/estate0", "app/estate1", "app/estate2", "app/estate3"};
const char* const kColorCodesKey = "browser/color_codes";
const char* const kBlobImportKey = "blob_mgr/import_dir";
const char* const kBlobExportKey = "blob_mgr/export_dir";
const char* const kSavedColorsKey = "ColorList";
const char* const kAppDataKey = "app/app_data_dir";
const char* const kFileTemplateGroup = "file_template";
const char* const kSourceRootPrefix = "src_root_";
const char* const kSequencePrefix = "seq_";
const char* const kProjectPrefix = "project_";

QString key(const char* text)
{
    return QLatin1String(text);
}

// Writes a value that the change altered; what it left is not written.
template <typename T>
void keep(QSettings& store, const char* name, const T& before, const T& after)
{
    // An equal value leaves the store alone, so a key that was absent stays absent and goes on
    // reading as its fallback.
    if (before != after)
        store.setValue(key(name), after);
}

// The core: display scaling and the entropy pool's state.

void loadCore(const QSettings& store)
{
    // A default-constructed record supplies the value for an absent scaling key, so the built-in
    // defaults are kept in one place, KsCoreDefaults.
    const KsCoreDefaults fallback;
    KsCoreDefaults d;
    d.retinaEnabled = store.value(key(kRetinaKey), fallback.retinaEnabled).toBool();
    d.highDpiScalingMode = store.value(key(kScalingModeKey), fallback.highDpiScalingMode).toInt();
    d.highDpiManualScaleFactor = store.value(key(kManualFactorKey), fallback.highDpiManualScaleFactor).toFloat();
    // An absent key leaves its entry unset, which is different from a stored 0; storeCore keeps
    // that difference by removing the key of an unset entry.
    for (int k = 0; k < 4; ++k) {
        if (store.contains(key(kEntropyKeys[k])))
            d.entropyState[k] = store.value(key(kEntropyKeys[k])).toUInt();
    }
    ksSetCoreDefaults(d);
}

void storeCore(const KsCoreDefaults& before, const KsCoreDefaults& after)
{
    QSettings store;
    keep(store, kRetinaKey, before.retinaEnabled, after.retinaEnabled);
    keep(store, kScalingModeKey, before.highDpiScalingMode, after.highDpiScalingMode);
    keep(store, kManualFactorKey, before.highDpiManualScaleFactor, after.highDpiManualScaleFactor);
    for (int k = 0; k < 4; ++k) {
        if (before.entropyState[k] == after.entropyState[k])
            continue;
        if (after.entropyState[k])
            store.setValue(key(kEntropyKeys[k]), *after.entropyState[k]);
        else
            store.remove(key(kEntropyKeys[k]));
    }
}

// The io library: the colour-label list and the item stores' folders.

QList<KsColorCode> readColorCodes(QSettings& store)
{
    const int count = store.beginReadArray(key(kColorCodesKey));
    QList<KsColorCode> codes;
    for (int i = 0; i < count; ++i) {
        store.setArrayIndex(i);
        const QVariant color = store.value(QStringLiteral("color"));
        // A colour that is missing or cannot be converted becomes an invalid QColor; the entry is
        // still added, so the labels after it keep their positions.
        codes.append(KsColorCode(store.value(QStringLiteral("label")).toString(),
                                 color.canConvert<QColor>() ? color.value<QColor>() : QColor()));
    }
    store.endArray();
    return codes;
}

void writeColorCodes(QSettings& store, const QList<KsColorCode>& codes)
{
    // The old array goes first: when five labels shrink to three, the entries numbered 4 and 5
    // would otherwise stay behind in the store.
    store.remove(key(kColorCodesKey));
    store.beginWriteArray(key(kColorCodesKey), codes.size());
    for (int i = 0; i < codes.size(); ++i) {
        store.setArrayIndex(i);
        store.setValue(QStringLiteral("label"), codes.at(i).label);
        store.setValue(QStringLiteral("color"), codes.at(i).color);
    }
    store.endArray();
}

void loadIo(QSettings& store)
{
    KsIoDefaults d;
    d.colorCodes = readColorCodes(store);
    d.blobImportFolder = store.value(key(kBlobImportKey)).toString();
    d.blobExportFolder = store.value(key(kBlobExportKey)).toString();
    ksSetIoDefaults(d);
}

void storeIo(const KsIoDefaults& before, const KsIoDefaults& after)
{
    QSettings store;
    if (before.colorCodes != after.colorCodes)
        writeColorCodes(store, after.colorCodes);
    keep(store, kBlobImportKey, before.blobImportFolder, after.blobImportFolder);
    keep(store, kBlobExportKey, before.blobExportFolder, after.blobExportFolder);
}

// The params library: the colours the colour lists saved. Only the
// default list is read back; nothing reads the others.

QVector<KsSavedColor> readSavedColors(QSettings& store, const QString& array)
{
    const int count = store.beginReadArray(array);
    QVector<KsSavedColor> colors;
    for (int i = 0; i < count; ++i) {
        store.setArrayIndex(i);
        const KsPixel color{store.value(QStringLiteral("R")).toFloat(), store.value(QStringLiteral("G")).toFloat(),
                            store.value(QStringLiteral("B")).toFloat(), store.value(QStringLiteral("A")).toFloat()};
        colors.append(KsSavedColor{store.value(QStringLiteral("name")).toString(), color});
    }
    store.endArray();
    return colors;
}

void writeSavedColors(QSettings& store, const QString& array, const QVector<KsSavedColor>& colors)
{
    // No size is given, so QSettings works it out from the highest index set and writes it in
    // endArray. Entries left from a longer list stay stored, but the reader stops at the new size.
    store.beginWriteArray(array);
    for (int i = 0; i < colors.size(); ++i) {
        const KsSavedColor& saved = colors.at(i);
        store.setArrayIndex(i);
        store.setValue(QStringLiteral("R"), static_cast<double>(saved.color.r));
        store.setValue(QStringLiteral("G"), static_cast<double>(saved.color.g));
        store.setValue(QStringLiteral("B"), static_cast<double>(saved.color.b));
        store.setValue(QStringLiteral("A"), static_cast<double>(saved.color.a));
        store.setValue(QStringLiteral("name"), saved.name);
    }
    store.endArray();
}

void loadParams(QSettings& store)
{
    KsParamsDefaults d;
    const QString array = key(kSavedColorsKey);
    // QSettings keeps a "size" key for an array, so this tells a list that was saved empty from
    // one never saved; only the saved one gets an entry in the record.
    if (store.contains(array + QStringLiteral("/size")))
        d.savedColors.insert(array, readSavedColors(store, array));
    ksSetParamsDefaults(d);
}

void storeParams(const KsParamsDefaults& before, const KsParamsDefaults& after)
{
    QSettings store;
    for (auto it = after.savedColors.cbegin(); it != after.savedColors.cend(); ++it) {
        // The contains check matters for a new list that is empty: value() returns an empty list
        // for an unknown key too, so the comparison alone would see no change.
        if (!before.savedColors.contains(it.key()) || before.savedColors.value(it.key()) != it.value())
            writeSavedColors(store, it.key(), it.value());
    }
}

// The lens data: the application data folder the user chose.

void loadLensDb(const QSettings& store)
{
    KsLensDbDefaults d;
    d.appDataFolder = store.value(key(kAppDataKey)).toString();
    ksSetLensDbDefaults(d);
}

void storeLensDb(const KsLensDbDefaults& before, const KsLensDbDefaults& after)
{
    if (before.appDataFolder == after.appDataFolder)
        return;
    QSettings store;
    // An empty folder removes the key, as KsFilesPage does for the same setting, so both leave "no
    // choice" in the store as an absent key.
    if (after.appDataFolder.isEmpty())
        store.remove(key(kAppDataKey));
    else
        store.setValue(key(kAppDataKey), after.appDataFolder);
}

// The image input and output: the file-name templates' state, under
// "file_template/" and the field's prefix followed by the use's id. A value
// that a use sets to what an absent key reads as is not written.

void loadTemplateKey(const QSettings& store, const QString& name, KsImageIODefaults& d)
{
    const QVariant value = store.value(name);
    // The text after the prefix is the id: "seq_12" sets the sequence of entry "12". operator[]
    // creates the entry on first use, so the three keys of one id meet in one record whatever
    // their order.
    if (name.startsWith(key(kSourceRootPrefix)))
        d.fileTemplates[name.mid(int(qstrlen(kSourceRootPrefix)))].sourceRoot = value.toString();
    else if (name.startsWith(key(kSequencePrefix)))
        d.fileTemplates[name.mid(int(qstrlen(kSequencePrefix)))].sequence = value.toInt();
    else if (name.startsWith(key(kProjectPrefix)))
        d.fileTemplates[name.mid(int(qstrlen(kProjectPrefix)))].project = value.toString();
}

void loadImageIO(QSettings& store)
{
    KsImageIODefaults d;
    store.beginGroup(key(kFileTemplateGroup));
    // allKeys also returns keys in subgroups, so an id that contains a slash is still found;
    // childKeys would miss it.
    const QStringList names = store.allKeys();
    for (const QString& name : names)
        loadTemplateKey(store, name, d);
    store.endGroup();
    ksSetImageIODefaults(d);
}

template <typename T>
void keepTemplateField(QSettings& store, const char* prefix, const QString& id, const T& before, const T& after)
{
    // With prefix "seq_" and id "12" this writes "file_template/seq_12", the name that
    // loadTemplateKey takes apart.
    if (before != after)
        store.setValue(QStringLiteral("%1/%2%3").arg(key(kFileTemplateGroup), key(prefix), id), after);
}

void storeImageIO(const KsImageIODefaults& before, const KsImageIODefaults& after)
{
    QSettings store;
    for (auto it = after.fileTemplates.cbegin(); it != after.fileTemplates.cend(); ++it) {
        const KsFileTemplateState old = before.fileTemplates.value(it.key());
        keepTemplateField(store, kSourceRootPrefix, it.key(), old.sourceRoot, it.value().sourceRoot);
        keepTemplateField(store, kSequencePrefix, it.key(), old.sequence, it.value().sequence);
        keepTemplateField(store, kProjectPrefix, it.key(), old.project, it.value().project);
    }
}

} // namespace

void ksLoadLibraryDefaults()
{
    QSettings store;
    // The loaders share one store object, so each has to end the group or array it begins before
    // the next one runs.
    loadCore(store);
    loadIo(store);
    loadParams(store);
    loadLensDb(store);
    loadImageIO(store);
    // Installed after the records are filled, so on the first call the filling itself cannot reach
    // the store functions.
    ksSetCoreDefaultsObserver(storeCore);
    ksSetIoDefaultsObserver(storeIo);
    ksSetParamsDefaultsObserver(storeParams);
    ksSetLensDbDefaultsObserver(storeLensDb);
    ksSetImageIODefaultsObserver(storeImageIO);
}
