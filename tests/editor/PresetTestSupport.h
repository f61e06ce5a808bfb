#pragma once

// A section-like preset owner with two settings, presets of its own kind in
// temporary preset folders, and a responder that runs a script on the
// preset manager and answers the boxes it opens.

#include "EditorFixture.h"

#include "core/KsEx.h"
#include "editor/KsPresetDialog.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsPresetDatabase.h"
#include "params/KsPresetManager.h"
#include "params/KsRasterPresetSerializer.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPresetManagerDialogs.h"
#include "widgets/WidgetTestApp.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The GUI application of the editor tests.
inline void editorTestGui()
{
    editorTestApp();
}

// Two settings; a packet carrying "Broken" cannot be applied, and a
// broken owner cannot take any packet.
struct PresetOwner
{
    double exposure = 0;
    int contrast = 0;
    bool broken = false;

    void apply(const KsXMP& xmp, uint32_t)
    {
        if (broken || xmp.hasProperty(kXmpNsSv, "Broken"))
            throw KsEx("The packet does not fit the section");
        xmp.getFloat(kXmpNsSv, "Exposure", exposure);
        xmp.getInt(kXmpNsSv, "Contrast", contrast);
    }
    void write(KsXMP& xmp, uint32_t)
    {
        xmp.setFloat(kXmpNsSv, "Exposure", exposure);
        xmp.setInt(kXmpNsSv, "Contrast", contrast);
    }
};

// What a preset sets: -1 leaves a setting out of the packet.
struct PresetBody
{
    double exposure = -1;
    int contrast = -1;
    bool broken = false;
};

class PresetDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editorTestGui();
        initXmpToolkit();
        KsPresetManagerDialogs::install();
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(builtinDir());
        KsPresetDatabase::setUserFolder(m_dir.filePath(QStringLiteral("user")));
        KsPresetDatabase::setBuiltinFolder(builtinDir());
        KsPresetDatabase::instance().registerKind(kind);
        manager = std::make_unique<KsPresetManager>(
            kind, new KsRasterPresetSerializer<PresetOwner>(&owner, &PresetOwner::apply, &PresetOwner::write));
    }
    void TearDown() override
    {
        KsDialog::setModalAnswer(nullptr);
        manager.reset();
        KsPresetDatabase::setUserFolder(QString());
        KsPresetDatabase::setBuiltinFolder(QString());
        KsPresetDialogs::install(nullptr);
    }

    QString builtinDir() const { return m_dir.filePath(QStringLiteral("builtin")); }

    static KsRefPtr<KsPreset> presetOf(const QString& name, const PresetBody& body)
    {
        KsRefPtr<KsPreset> preset = KsPreset::create();
        preset->setName(name);
        preset->setKind(kind.kind());
        if (body.exposure >= 0)
            preset->xmp().setFloat(kXmpNsSv, "Exposure", body.exposure);
        if (body.contrast >= 0)
            preset->xmp().setInt(kXmpNsSv, "Contrast", body.contrast);
        if (body.broken)
            preset->xmp().setBool(kXmpNsSv, "Broken", true);
        return preset;
    }
    void addBuiltin(const QString& name, const PresetBody& body = {})
    {
        KsPresetDatabase::writePresetFile(*presetOf(name, body),
                                          builtinDir() + QLatin1Char('/') + name + QLatin1Char('.') + kind.extension());
        KsPresetDatabase::instance().reload();
    }
    static void addCustom(const QString& name, const PresetBody& body = {})
    {
        KsPresetDatabase::instance().store(kind, presetOf(name, body));
    }

    // Runs the dialog with the script in place of a person; the script's
    // answer ends the dialog (Yes is OK). Every other box goes to
    // otherBox, which by default records error messages and cancels.
    void runDialog(KsPresetDialog& dialog, const std::function<int(KsPresetDialog*)>& script)
    {
        KsDialog::setModalAnswer([this, script](QDialog* shown) {
            if (auto* presets = qobject_cast<KsPresetDialog*>(shown)) {
                presets->show();
                return script(presets);
            }
            if (auto* box = qobject_cast<KsMessageBox*>(shown))
                errors << box->message();
            if (otherBox)
                return otherBox(shown);
            return int(KsDialog::Cancel);
        });
        dialog.run(nullptr, manager.get());
        KsDialog::setModalAnswer(nullptr);
    }

    static QListWidgetItem* row(KsPresetDialog* dialog, const QString& text)
    {
        const QList<QListWidgetItem*> found = dialog->presetList()->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    // A click on the row, as a person makes it.
    static void click(KsPresetDialog* dialog, const QString& text)
    {
        QListWidget* list = dialog->presetList();
        QListWidgetItem* item = row(dialog, text);
        ASSERT_NE(item, nullptr) << text.toStdString();
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::KeyboardModifiers(),
                          list->visualItemRect(item).center());
    }
    static QStringList rows(const KsPresetDialog* dialog)
    {
        QStringList texts;
        for (int i = 0; i < dialog->presetList()->count(); ++i)
            texts << dialog->presetList()->item(i)->text();
        return texts;
    }

    static inline const KsPresetType kind{QStringLiteral("TestSection"), QStringLiteral("Section"),
                                          QStringLiteral("section_preset")};
    PresetOwner owner;
    std::unique_ptr<KsPresetManager> manager;
    QStringList errors;
    std::function<int(QDialog*)> otherBox;

private:
    QTemporaryDir m_dir;
};
