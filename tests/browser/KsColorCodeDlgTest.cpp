#include "BrowserWorkSupport.h"

#include "browser/KsColorCodeDlg.h"
#include "io/KsColorCode.h"
#include "io/KsIoDefaults.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsDialog.h"
#include "widgets/KsListBox.h"
#include "widgets/KsPushButton.h"

#include <QLineEdit>
#include <QListWidget>

#include <functional>

namespace {

const QColor kEmpty(32, 32, 32);

// The dialog run over a temporary settings store. The answer plays the
// person: it gets the dialog while it runs; the preset box that the
// Preset button opens is answered with the row in m_presetRow (-1:
// cancelled).
class KsColorCodeDlgTest : public BrowserWorkFixture
{
protected:
    void SetUp() override
    {
        BrowserWorkFixture::SetUp();
        ksForgetColorCodes();
    }
    void TearDown() override
    {
        KsDialog::setModalAnswer({});
        ksForgetColorCodes();
        BrowserWorkFixture::TearDown();
    }

    // Runs a new dialog; the function edits it and says OK (true) or not.
    bool run(const std::function<bool(KsColorCodeDlg&)>& person)
    {
        KsDialog::setModalAnswer([this, &person](QDialog* dialog) {
            if (auto* box = qobject_cast<KsListBox*>(dialog)) {
                if (m_presetRow < 0)
                    return int(KsDialog::Cancel);
                box->list()->setCurrentRow(m_presetRow);
                return int(KsDialog::Yes);
            }
            auto* colors = qobject_cast<KsColorCodeDlg*>(dialog);
            if (!colors)
                return int(KsDialog::Cancel);
            return person(*colors) ? int(KsDialog::Yes) : int(KsDialog::Cancel);
        });
        KsColorCodeDlg dialog;
        return dialog.run(nullptr);
    }
    void preset(KsColorCodeDlg& dialog, int row)
    {
        m_presetRow = row;
        dialog.presetButton()->click();
    }
    static QList<KsColorCode> shown(const KsColorCodeDlg& dialog)
    {
        QList<KsColorCode> rows;
        for (int row = 0; row < KsColorCodeDlg::kRows; ++row)
            rows << KsColorCode(dialog.labelEdit(row)->text(),
                                dialog.colorBox(row)->currentData().value<QColor>());
        return rows;
    }
    // The list as the settings store holds it after a fresh read.
    static QList<KsColorCode> stored()
    {
        ksForgetColorCodes();
        return colorCodes();
    }
    // The entries the program is given to store.
    static int storedEntries() { return ksIoDefaults().colorCodes.size(); }

    int m_presetRow = -1;
};

QList<KsColorCode> tenCodes()
{
    QList<KsColorCode> codes;
    const QColor colors[] = {{150, 0, 0},   {150, 75, 0}, {170, 150, 0}, {0, 150, 0},     {0, 150, 150},
                             {0, 75, 150},  {75, 0, 150}, {150, 0, 150}, {100, 100, 100}, {32, 32, 32}};
    for (int i = 0; i < 10; ++i)
        codes << KsColorCode(QString("Code %1").arg(i + 1), colors[i]);
    return codes;
}

} // namespace

TEST_F(KsColorCodeDlgTest, BuildsTenColoursInEightRows)
{
    KsColorCodeDlg dialog;
    EXPECT_EQ(dialog.title(), "Configure color labels");
    EXPECT_EQ(dialog.presetButton()->text(), "Preset...");
    ASSERT_EQ(dialog.colors().size(), 10);
    for (int row = 0; row < KsColorCodeDlg::kRows; ++row) {
        KsComboBox* box = dialog.colorBox(row);
        ASSERT_EQ(box->count(), 10);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(box->itemData(i).value<QColor>(), dialog.colors()[i]);
            EXPECT_TRUE(box->itemText(i).isEmpty());
            const QImage swatch = box->itemIcon(i).pixmap(24, 24).toImage();
            EXPECT_EQ(QColor(swatch.pixel(12, 12)), dialog.colors()[i]);
        }
    }
    EXPECT_EQ(dialog.colors()[0], QColor(150, 0, 0));
    EXPECT_EQ(dialog.colors()[9], kEmpty);
    EXPECT_EQ(dialog.contentWidget()->objectName(), "main_frame");
}

TEST_F(KsColorCodeDlgTest, LightroomPresetFillsFiveRows)
{
    EXPECT_TRUE(run([&](KsColorCodeDlg& dialog) {
        preset(dialog, 2);
        const QList<KsColorCode> rows = shown(dialog);
        for (int row = 0; row < 5; ++row)
            EXPECT_EQ(rows[row], lightroomColorCodes()[row]) << row;
        for (int row = 5; row < 8; ++row)
            EXPECT_EQ(rows[row], KsColorCode(QString(), kEmpty)) << row;
        return true;
    }));
    EXPECT_EQ(stored(), lightroomColorCodes());
    EXPECT_EQ(storedEntries(), 5);
}

TEST_F(KsColorCodeDlgTest, CurrentSettingsBringsBackTheStoredList)
{
    setColorCodes(bridgeColorCodes());
    EXPECT_FALSE(run([&](KsColorCodeDlg& dialog) {
        EXPECT_EQ(shown(dialog).mid(0, 5), bridgeColorCodes());
        dialog.labelEdit(0)->setText("Edited");
        dialog.colorBox(0)->setCurrentIndex(8);
        preset(dialog, 0);
        EXPECT_EQ(shown(dialog).mid(0, 5), bridgeColorCodes());
        // A cancelled preset box changes nothing.
        dialog.labelEdit(1)->setText("Kept");
        preset(dialog, -1);
        EXPECT_EQ(dialog.labelEdit(1)->text(), "Kept");
        return false;
    }));
    // Cancel stores nothing.
    EXPECT_EQ(stored(), bridgeColorCodes());
}

TEST_F(KsColorCodeDlgTest, StoredListsLoadAsTheRowsAllow)
{
    // Ten codes: eight are shown and stored again.
    setColorCodes(tenCodes());
    EXPECT_TRUE(run([&](KsColorCodeDlg& dialog) {
        EXPECT_EQ(shown(dialog), tenCodes().mid(0, 8));
        return true;
    }));
    EXPECT_EQ(stored(), tenCodes().mid(0, 8));

    // An emptied row 2 is dropped without a gap.
    EXPECT_TRUE(run([&](KsColorCodeDlg& dialog) {
        dialog.labelEdit(1)->clear();
        return true;
    }));
    QList<KsColorCode> expected = tenCodes().mid(0, 8);
    expected.removeAt(1);
    EXPECT_EQ(stored(), expected);

    // A colour that is not offered leaves the box where it was; an empty
    // label is an empty row.
    setColorCodes({{"Odd", QColor(1, 2, 3)}, {"", QColor(0, 150, 0)}, {"Blue", QColor(0, 75, 150)}});
    EXPECT_TRUE(run([&](KsColorCodeDlg& dialog) {
        EXPECT_EQ(dialog.colorBox(0)->currentIndex(), 0);
        EXPECT_EQ(dialog.labelEdit(1)->text(), "");
        EXPECT_EQ(dialog.colorBox(2)->currentIndex(), 5);
        return true;
    }));
    EXPECT_EQ(stored(), QList<KsColorCode>({{"Odd", QColor(150, 0, 0)}, {"Blue", QColor(0, 75, 150)}}));

    // Eight empty rows store an empty list.
    EXPECT_TRUE(run([&](KsColorCodeDlg& dialog) {
        for (int row = 0; row < KsColorCodeDlg::kRows; ++row)
            dialog.labelEdit(row)->clear();
        return true;
    }));
    EXPECT_EQ(storedEntries(), 0);
}
