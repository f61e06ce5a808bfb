// Shows the preset manager and the settings selection dialog in the
// default theme on the display it is given (Xvfb in the tests) and
// captures the screen for each with ImageMagick's import. The presets live
// in a temporary folder; the settings store is the test's.
#include "editor/KsPresetDialog.h"
#include "editor/KsSettingsDlg.h"
#include "formats/metadata/KsMetadata.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsPresetDatabase.h"
#include "params/KsPresetManager.h"
#include "params/KsPresetSerializer.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsStyleManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Grabs the root window, so the picture is the whole screen with the dialog near its top left
// corner. False means that the window was not exposed within ten seconds, or that import could not
// be started or returned an error.
bool capture(QDialog* dialog, const QString& path)
{
    dialog->move(40, 40);
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog, 10000))
        return false;
    // Let the dialog paint and the X server take the pixels.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(50);
    }
    return QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}) == 0;
}

// A built-in preset is written directly as a file in the folder, and the caller has to reload the
// database afterwards. A custom one goes through the database's own store, and the folder plays no
// part.
void addPreset(const KsPresetType& kind, const QString& folder, const QString& name, bool builtin)
{
    KsRefPtr<KsPreset> preset = KsPreset::create();
    preset->setName(name);
    preset->setKind(kind.kind());
    if (builtin)
        KsPresetDatabase::writePresetFile(*preset, folder + QLatin1Char('/') + name + QLatin1Char('.') + kind.extension());
    else
        KsPresetDatabase::instance().store(kind, preset);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: preset_dialogs_screen OUTDIR\n");
        return 2;
    }
    // The folder has to exist already, as nothing here creates it.
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QSettings().clear();
    initXmpToolkit();
    KsStyleManager::instance()->loadTheme();
    KsStyleManager::instance()->applyToApplication();

    QTemporaryDir presets;
    const QString builtinFolder = presets.filePath(QStringLiteral("builtin"));
    QDir().mkpath(builtinFolder);
    // Both folders are redirected before the first preset is written or stored, so that the
    // presets land in the temporary folder.
    KsPresetDatabase::setBuiltinFolder(builtinFolder);
    KsPresetDatabase::setUserFolder(presets.filePath(QStringLiteral("user")));
    KsPresetManager manager(ksRawPresetKind, new KsPresetSerializer);
    for (const char* name : {"Neutral", "Portrait", "Portrait vivid", "Scenic", "Scenic mono low"})
        addPreset(ksRawPresetKind, builtinFolder, QLatin1String(name), true);
    // The five built-in files were written without the database being told, so it has to read its
    // folders again. The two custom presets below pass through it and need no second reload.
    KsPresetDatabase::instance().reload();
    for (const char* name : {"Evening light", "Studio"})
        addPreset(ksRawPresetKind, builtinFolder, QLatin1String(name), false);

    bool ok = true;
    const QString presetShot = QDir(outDir).filePath(QStringLiteral("preset_manager_xvfb.png"));
    const QString settingsShot = QDir(outDir).filePath(QStringLiteral("settings_dialog_xvfb.png"));
    // Stands in for a person at both dialogs: it receives the dialog that would wait for input,
    // takes its picture and returns the answer.
    KsDialog::setModalAnswer([&](QDialog* shown) {
        if (auto* dialog = qobject_cast<KsPresetDialog*>(shown)) {
            dialog->presetList()->setCurrentRow(2);
            // The capture stands before the && so that it runs even after an earlier failure. If
            // the first picture fails and the second succeeds, both are still attempted and ok
            // stays false.
            ok = capture(dialog, presetShot) && ok;
        } else if (auto* dialog = qobject_cast<KsSettingsDlg*>(shown)) {
            dialog->subsetSelector()->setCurrentIndex(KsSettingsDlg::ColorTone);
            // QComboBox sends textActivated only when a person picks an entry, not on
            // setCurrentIndex, so the signal is emitted by hand to make the dialog react to the
            // new subset.
            emit dialog->subsetSelector()->textActivated(dialog->subsetSelector()->currentText());
            ok = capture(dialog, settingsShot) && ok;
        }
        return int(KsDialog::Cancel);
    });

    KsPresetDialog presetDialog;
    presetDialog.run(nullptr, &manager);

    KsMetadata record;
    record.output.formatKey = QStringLiteral("CR2");
    // The record exists only in memory; five stage flags are set in its packet to give the dialog
    // something to work with.
    for (const char* stage : {"ColorCorrection", "NoiseReduction", "Sharpening", "Crop", "ColorEnhancement"})
        record.xmp().setBool(kXmpNsSv, stage, true);
    KsSettingsDlg settingsDialog;
    settingsDialog.setTitle(QStringLiteral("Choose settings to copy"));
    settingsDialog.execForMetadata(nullptr, record, QStringLiteral("settings_copy_dlg"));
    // The handler refers to locals of main by reference, so it is withdrawn before they go.
    KsDialog::setModalAnswer(nullptr);
    KsPresetDatabase::setBuiltinFolder(QString());
    KsPresetDatabase::setUserFolder(QString());
    // Both paths are printed even if a capture failed; only the exit code tells the difference.
    std::printf("%s\n%s\n", qPrintable(presetShot), qPrintable(settingsShot));
    return ok ? 0 : 1;
}
