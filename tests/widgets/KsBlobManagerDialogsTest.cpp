/*
 * Runs the blob manager's export and copy actions through their real dialogs, with a
 * ModalAnswerScope callback acting as the person at the keyboard. A test fills a store in the
 * fixture's temporary directory, sets up the callback, calls the blocking action, and then checks
 * what the boxes showed and which blobs came out. The callback has to be in place before the
 * action starts, because the dialogs open and close inside that one call.
 */
#include "WidgetTestApp.h"

#include "io/KsBlobManager.h"
#include "widgets/KsBlobManagerDialogs.h"
#include "widgets/KsCheckListBox.h"
#include "widgets/KsListBox.h"

#include <QListWidget>
#include <QFileDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class KsBlobManagerDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgetTestApp();
        QStandardPaths::setTestModeEnabled(true);
        KsBlobManagerDialogs::install();
        ASSERT_TRUE(tmp.isValid());
    }
    void TearDown() override
    {
        // The hooks are installed through a static call and outlive the fixture object, so they
        // are cleared here or later tests would inherit them.
        KsBlobDialogs::install(nullptr);
    }

    QTemporaryDir tmp;
};

} // namespace

TEST_F(KsBlobManagerDialogsTest, ExportThroughTheCheckListBox)
{
    KsBlobManager store(tmp.filePath(QStringLiteral("store")), QStringLiteral("smart_vig"));
    store.write(QStringLiteral("Lens f/1.4"), QStringLiteral("Lens : f/1.4"), QByteArray("a"));
    store.write(QStringLiteral("Lens f/2.0"), QStringLiteral("Lens : f/2.0"), QByteArray("b"));
    const QString out = tmp.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    QString caption;
    QString title;
    QStringList entries;
    int width = 0;
    ModalAnswerScope answer([&](QDialog* dialog) {
        // The folder chooser and the check list both arrive in this callback, so the cast tells
        // them apart; anything that is not a file dialog has to be the check list.
        if (auto* chooser = qobject_cast<QFileDialog*>(dialog)) {
            caption = chooser->windowTitle();
            EXPECT_EQ(QFileDialog::Directory, chooser->fileMode());
            chooser->setDirectory(out);
            chooser->selectFile(out);
            // QFileDialog declares accept() protected, while it is public in QDialog. Being
            // virtual, the call through the base still runs the file dialog's version.
            static_cast<QDialog*>(chooser)->accept();
            return dialog->result();
        }
        auto* box = qobject_cast<KsCheckListBox*>(dialog);
        EXPECT_NE(box, nullptr);
        // EXPECT_NE records a failure but carries on, and ASSERT cannot be used in a lambda that
        // returns a value. The int() makes this return type agree with result().
        if (!box)
            return int(QDialog::Rejected);
        title = box->windowTitle();
        width = box->minimumWidth();
        for (int i = 0; i < box->list()->count(); ++i)
            entries << box->list()->item(i)->text();
        // Row 1 alone is checked by the test, so the single exported item also shows that row 0
        // was not ticked beforehand.
        box->list()->item(1)->setCheckState(Qt::Checked);
        buttonNamed(dialog, QStringLiteral("OK"))->click();
        return dialog->result();
    });
    store.exportItems(QStringLiteral("vignetting presets"));
    EXPECT_EQ(title, QStringLiteral("Export vignetting presets"));
    EXPECT_EQ(entries, QStringList({QStringLiteral("Lens : f/1.4"), QStringLiteral("Lens : f/2.0")}));
    EXPECT_EQ(width, 480);
    EXPECT_EQ(caption, QStringLiteral("Choose destination folder"));
    KsBlobManager exported(out, QStringLiteral("smart_vig"));
    const QList<KsBlobInfo> items = exported.list(out);
    ASSERT_EQ(items.size(), 1);
    // A slash cannot be part of a file name, so this match shows that the blob's real name
    // survives the export.
    EXPECT_EQ(items[0].name, QStringLiteral("Lens f/2.0"));
}

TEST_F(KsBlobManagerDialogsTest, CopyFromOtherThroughTheListBox)
{
    KsBlobManager store(tmp.filePath(QStringLiteral("store")), QStringLiteral("smart_ca"));
    store.write(QStringLiteral("src.1"), QStringLiteral("Source"), QByteArray("learned"));
    store.write(QStringLiteral("dst.2"), QStringLiteral("Target"), QByteArray("blank"));
    ModalAnswerScope answer([&](QDialog* dialog) {
        auto* box = qobject_cast<KsListBox*>(dialog);
        EXPECT_NE(box, nullptr);
        if (!box)
            return int(QDialog::Rejected);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Copy from other smart preset"));
        const QList<QListWidgetItem*> found = box->list()->findItems(QStringLiteral("Source"), Qt::MatchExactly);
        EXPECT_EQ(found.size(), 1);
        // value(0) gives a null pointer for an empty list, where indexing would be out of bounds;
        // the size check above does not stop the callback.
        box->list()->setCurrentItem(found.value(0));
        box->acceptButton()->click();
        return dialog->result();
    });
    store.copyFromOther(QStringLiteral("dst.2"), QStringLiteral("Target"), QStringLiteral("smart preset"));
    EXPECT_EQ(store.read(QStringLiteral("dst.2")), QByteArray("learned"));
}
