/*
 * Edits the colour label list in a grid of rows, each a label text and a colour box. The
 * constructor fixes the colour choices and builds the row widgets, which hold no codes yet. run
 * fills them from colorCodes, shows the dialog and hands rowCodes to setColorCodes on OK only. The
 * preset button refills the same rows through loadRows, so a preset too takes effect only with OK.
 */
#include "browser/KsColorCodeDlg.h"

#include "core/KsDisplayScaling.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsListBox.h"
#include "widgets/KsPushButton.h"

#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

#include <memory>

namespace {

// Also the last entry of m_colors, so that selectColor can find it for the rows beyond the codes.
const QColor kEmptyRowColor(32, 32, 32);

// The choices of the preset box, in its order; the texts are the
// program's own and not translated.
enum Preset { CurrentSettings = 0, PhotoMechanic, Lightroom, Bridge };

QList<KsColorCode> presetCodes(int preset)
{
    switch (preset) {
    case CurrentSettings:
        return colorCodes();
    case PhotoMechanic:
        return photoMechanicColorCodes();
    case Lightroom:
        return lightroomColorCodes();
    case Bridge:
        return bridgeColorCodes();
    default:
        return {};
    }
}

} // namespace

KsColorCodeDlg::KsColorCodeDlg(QWidget* parent)
    : KsSmallDialog(parent)
{
    setTitle(tr("Configure color labels"));
    m_colors = {QColor(150, 0, 0),   QColor(150, 75, 0), QColor(170, 150, 0), QColor(0, 150, 0),
                QColor(0, 150, 150), QColor(0, 75, 150), QColor(75, 0, 150),  QColor(150, 0, 150),
                QColor(100, 100, 100), kEmptyRowColor};
    // Needs m_colors filled, since each box gets one swatch per colour here.
    buildRows();
}

KsColorCodeDlg::~KsColorCodeDlg() = default;

void KsColorCodeDlg::buildRows()
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("main_frame"));
    auto* grid = new QGridLayout(frame);
    m_presetButton = new KsPushButton(tr("Preset..."), frame);
    grid->addWidget(m_presetButton, 0, 0, 1, 2);
    connect(m_presetButton, &QPushButton::clicked, this, &KsColorCodeDlg::presetBtnClicked);
    const int side = ksScaled(24);
    // Grid row 0 holds the preset button, so rows run from 1 here while m_colorBoxes and
    // m_labelEdits count from 0: the row shown as 3 is index 2.
    for (int row = 1; row <= kRows; ++row) {
        grid->addWidget(new QLabel(QStringLiteral("%1").arg(row), frame), row, 0);
        auto* box = new KsComboBox(frame);
        for (const QColor& color : qAsConst(m_colors)) {
            QPixmap swatch(side, side);
            swatch.fill(color);
            // The colour travels as item data beside an empty text; selectColor and rowCodes read
            // it back from there.
            box->addItem(QIcon(swatch), QString(), color);
        }
        grid->addWidget(box, row, 1);
        auto* edit = new QLineEdit(frame);
        grid->addWidget(edit, row, 2);
        m_colorBoxes << box;
        m_labelEdits << edit;
    }
    setContentWidget(frame);
}

void KsColorCodeDlg::selectColor(KsComboBox* box, const QColor& color)
{
    if (!color.isValid())
        return;
    for (int i = 0; i < box->count(); ++i) {
        const QColor offered = box->itemData(i).value<QColor>();
        // Compares the packed values because QColor's own comparison also looks at the colour
        // model, so an HSV colour of the same shade would not match.
        if (offered.isValid() && offered.rgba() == color.rgba()) {
            box->setCurrentIndex(i);
            return;
        }
    }
}

void KsColorCodeDlg::loadRows(const QList<KsColorCode>& codes)
{
    for (int row = 0; row < kRows; ++row) {
        const bool filled = row < codes.size();
        selectColor(m_colorBoxes[row], filled ? codes[row].color : kEmptyRowColor);
        m_labelEdits[row]->setText(filled ? codes[row].label : QString());
    }
}

QList<KsColorCode> KsColorCodeDlg::rowCodes() const
{
    QList<KsColorCode> codes;
    for (int row = 0; row < kRows; ++row) {
        const QString label = m_labelEdits[row]->text();
        if (!label.isEmpty())
            codes << KsColorCode(label, m_colorBoxes[row]->currentData().value<QColor>());
    }
    return codes;
}

bool KsColorCodeDlg::run(QWidget* anchor)
{
    loadRows(colorCodes());
    if (!execOkCancel(anchor, tr("OK"), tr("Cancel")))
        return false;
    setColorCodes(rowCodes());
    return true;
}

void KsColorCodeDlg::presetBtnClicked()
{
    const auto box = std::make_unique<KsListBox>(this);
    // The chosen row goes straight to presetCodes, so these texts must keep the order of Preset:
    // row 2 loads the Lightroom codes.
    box->setItems({QStringLiteral("Current settings"), QStringLiteral("Photo Mechanic defaults"),
                   QStringLiteral("Adobe Lightroom defaults"), QStringLiteral("Adobe Bridge defaults")});
    const int chosen = box->selectRow(this, tr("OK"), tr("Cancel"));
    if (chosen < 0)
        return;
    const QList<KsColorCode> codes = presetCodes(chosen);
    // An empty list leaves the rows as they are instead of clearing all eight.
    if (!codes.isEmpty())
        loadRows(codes);
}
