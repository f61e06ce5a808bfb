/*
 * Installs camera profiles through the real confirmation, selection and message boxes, and checks
 * both the conversation and the resulting file. A test writes an already installed profile and a
 * new one into a temporary directory, starts installProfile() with an answering callback in place,
 * and then loads the installed file again. Profiles are told apart by their ISO values, and the
 * order of those values in the file is part of what is checked.
 */
#include "WidgetTestApp.h"

#include "numerics/KsLUT.h"
#include "processing/profiles/KsCameraProfile.h"
#include "widgets/KsCameraProfileInstallDialogs.h"
#include "widgets/KsCheckListBox.h"
#include "widgets/KsListBox.h"
#include "widgets/KsMessageBox.h"

#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class KsCameraProfileInstallDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgetTestApp();
        ASSERT_TRUE(tmp.isValid());
        // The directory is static state and has to be set before a test calls profileFolder(),
        // which would otherwise not point into the temporary directory.
        KsCameraProfile::setProfileDirectory(tmp.filePath(QStringLiteral("profiles")));
        KsCameraProfileInstallDialogs::install();
    }
    void TearDown() override
    {
        // Both settings are static and outlive the fixture, so they are undone here to keep them
        // from reaching other tests.
        KsCameraProfileDialogs::install(nullptr);
        KsCameraProfile::setProfileDirectory(QString());
    }

    // Writes a profile with one sensor profile for each ISO value, in the order given. Camera,
    // curves and megapixels are always the same, so two files made here differ only in their ISO
    // lists and are taken to be for the same camera.
    QString writeProfile(const QString& path, const QList<int>& isos)
    {
        KsCameraProfile profile;
        KsCameraProfile::Info info;
        info.make = QStringLiteral("Canon");
        info.model = QStringLiteral("EOS 5D");
        info.format = QStringLiteral("cr2");
        profile.setInfo(info);
        for (int iso : isos) {
            // The sensor profile is handed over to the profile by appendSensorProfile() and is not
            // deleted here.
            auto* sensor = new KsSensorProfile;
            KsLUT curve;
            curve.init(0.0f, 1.0f, KsSensorProfile::kCurveSize);
            for (int c = 0; c < 3; ++c)
                sensor->setResponseCurve(c, curve);
            sensor->setIso(iso);
            sensor->setMegapixels(21);
            profile.appendSensorProfile(sensor);
        }
        profile.save(path, false, false);
        return path;
    }

    // Gives the row texts in order. With checks asked for, a ticked row gets a "+" at its end, so
    // one string comparison covers both text and check state.
    static QStringList itemsOf(QListWidget* list, bool withChecks)
    {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text() +
                         (withChecks && list->item(i)->checkState() == Qt::Checked ? QStringLiteral("+") : QString());
        return items;
    }

    // Reads the file from disk again and keeps the stored order, so a test can see where a merged
    // entry was placed.
    static QList<int> isosOf(const QString& path)
    {
        KsCameraProfile profile;
        profile.load(path, QString(), 2);
        QList<int> isos;
        for (const KsSensorProfile* p : profile.sensorProfiles())
            isos << p->iso();
        return isos;
    }

    QTemporaryDir tmp;
};

} // namespace

// Every box of a merge, answered as a person would.
TEST_F(KsCameraProfileInstallDialogsTest, MergeThroughTheBoxes)
{
    const QString installed = writeProfile(KsCameraProfile::profileFolder("Canon", "EOS 5D") +
                                               QStringLiteral("/EOS_5D_CR2.PROF"),
                                           {200, 400});
    const QString source = writeProfile(tmp.filePath(QStringLiteral("new.prof")), {100, 200});
    QStringList seen;
    ModalAnswerScope answer([&](QDialog* dialog) {
        // The title is noted before the box is answered, so a box that appears unexpectedly or out
        // of order shows up in the final comparison.
        seen << dialog->windowTitle();
        if (auto* box = qobject_cast<KsCheckListBox*>(dialog)) {
            // The rows are recorded as the box presents them, and OK is clicked without changing a
            // tick. The "+" signs in the expected list are therefore the box's own preselection.
            seen << itemsOf(box->list(), true);
            buttonNamed(dialog, QStringLiteral("OK"))->click();
        } else if (auto* list = qobject_cast<KsListBox*>(dialog)) {
            seen << itemsOf(list->list(), false);
            EXPECT_NE(buttonNamed(dialog, QStringLiteral("Cancel")), nullptr);
            buttonNamed(dialog, QStringLiteral("Save"))->click();
        } else if (QAbstractButton* merge = buttonNamed(dialog, QStringLiteral("Merge"))) {
            EXPECT_NE(buttonNamed(dialog, QStringLiteral("Overwrite")), nullptr);
            merge->click();
        } else {
            buttonNamed(dialog, QStringLiteral("OK"))->click();
        }
        return dialog->result();
    });
    KsCameraProfile::installProfile(source, nullptr);
    // The star marks an ISO value the installed profile already has: 200 is in both files, 100
    // only in the new one. The confirmation list at the end repeats the rows chosen for the merge,
    // and leaves out ISO 400, which stays as it was.
    EXPECT_EQ(seen, (QStringList{"Sorvane - Confirmation required", "Install sensor profiles",
                                 " ISO 100, 21 megapixels+", "*ISO 200, 21 megapixels+", "Sorvane - Information",
                                 "Confirm merged profiles",
                                 " ISO 100, 21 megapixels", "*ISO 200, 21 megapixels"}))
        << seen.join(QLatin1Char('|')).toStdString();
    // The installed file had 200 and 400. Its 200 gives way to the new one, 400 stays in front,
    // and the chosen 100 and 200 follow in the source's order.
    EXPECT_EQ(isosOf(installed), (QList<int>{400, 100, 200}));
}

// A confirmation box closed without a button cancels the install.
TEST_F(KsCameraProfileInstallDialogsTest, ClosingTheConfirmationCancels)
{
    const QString installed = writeProfile(KsCameraProfile::profileFolder("Canon", "EOS 5D") +
                                               QStringLiteral("/EOS_5D_CR2.PROF"),
                                           {400});
    const QString source = writeProfile(tmp.filePath(QStringLiteral("new.prof")), {100});
    int boxes = 0;
    ModalAnswerScope answer([&](QDialog* dialog) {
        ++boxes;
        dialog->reject();
        return dialog->result();
    });
    KsCameraProfile::installProfile(source, nullptr);
    // Exactly one box means that nothing further is asked after the rejection, and the file still
    // holds its single ISO 400 entry.
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(isosOf(installed), (QList<int>{400}));
}
