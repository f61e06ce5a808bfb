#include "WidgetTestApp.h"

#include "params/KsDistortionPresetMgr.h"
#include "widgets/KsPresetManagerDialogs.h"

#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class KsPresetManagerDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgetTestApp();
        KsPresetManagerDialogs::install();
        ASSERT_TRUE(tmp.isValid());
        KsSmartPresetMgr::setStoreRoot(tmp.path());
    }
    void TearDown() override
    {
        KsSmallDialog::setModalAnswer(nullptr);
        KsPresetDialogs::install(nullptr);
        KsSmartPresetMgr::setStoreRoot(QString());
    }

    static KsSmartPresetMgr::ImageInfo info(float focal)
    {
        KsSmartPresetMgr::ImageInfo i;
        i.fileFormat = "CR2";
        i.make = "Canon";
        i.model = "EOS 5D";
        i.lens = "EF24-70mm";
        i.focalLength = focal;
        i.focusDistance = 2;
        return i;
    }

    QTemporaryDir tmp;
};

} // namespace

TEST_F(KsPresetManagerDialogsTest, OverwriteQuestionThroughTheBox)
{
    KsDistortionPresetMgr mgr;
    ASSERT_TRUE(mgr.train(info(24), KsVector(0.1f, 0.0f, 0.0f)));
    QString shown;
    KsSmallDialog::setModalAnswer([&](QDialog* d) {
        auto* box = qobject_cast<QMessageBox*>(d);
        shown = box ? box->text() : QString();
        buttonNamed(d, "No")->click();
        return 0;
    });
    EXPECT_FALSE(mgr.train(info(24), KsVector(0.2f, 0.0f, 0.0f)));
    EXPECT_EQ(shown, QStringLiteral("A record for 'CR2 : Canon : EOS 5D : EF24-70mm' already exists.  Okay to overwrite?"));
    KsSmallDialog::setModalAnswer([&](QDialog* d) {
        buttonNamed(d, "Yes")->click();
        return 0;
    });
    EXPECT_TRUE(mgr.train(info(24), KsVector(0.2f, 0.0f, 0.0f)));
}

TEST_F(KsPresetManagerDialogsTest, NamePromptKeepsToTheValidator)
{
    KsPresetManagerDialogs boxes;
    KsSmallDialog::setModalAnswer([](QDialog* d) {
        auto* edit = d->findChild<QLineEdit*>("preset_name");
        edit->clear();
        for (QChar c : QStringLiteral("My/Preset_1."))
            edit->insert(QString(c));
        buttonNamed(d, "OK")->click();
        return d->result();
    });
    QString name = "Start";
    ASSERT_TRUE(boxes.askName(nullptr, "Enter a name for the preset: ", name));
    EXPECT_EQ(name, QStringLiteral("MyPreset_1"));
    KsSmallDialog::setModalAnswer([](QDialog* d) {
        buttonNamed(d, "Cancel")->click();
        return d->result();
    });
    EXPECT_FALSE(boxes.askName(nullptr, "Enter a name for the preset: ", name));
}

TEST_F(KsPresetManagerDialogsTest, RecordsViewerRemovesCheckedRows)
{
    KsDistortionPresetMgr mgr;
    ASSERT_TRUE(mgr.train(info(24), KsVector(0.1f, 0.0f, 0.0f)));
    ASSERT_TRUE(mgr.train(info(70), KsVector(0.3f, 0.0f, 0.0f)));
    KsSmallDialog::setModalAnswer([](QDialog* d) {
        auto* list = d->findChild<QListWidget*>();
        list->item(0)->setCheckState(Qt::Checked);
        buttonNamed(d, "Remove")->click();
        return d->result();
    });
    EXPECT_TRUE(mgr.viewRecords(info(24), "Lens distortion"));
    const auto samples = mgr.readSamples(info(24));
    ASSERT_EQ(samples.size(), 1);
    EXPECT_FLOAT_EQ(samples[0].key[0], 70.0f);
}
