#pragma once

#include "io/KsColorCode.h"
#include "widgets/KsSmallDialog.h"

#include <QColor>
#include <QList>

class KsComboBox;
class KsPushButton;
class QLineEdit;

// Edits the program's colour labels: eight rows of a label text and one of
// ten fixed colours, filled from the present list or from one of the three
// presets. The list changes only on OK; empty rows are dropped then.
// Created for one run and deleted after it. GUI thread only.
class KsColorCodeDlg : public KsSmallDialog
{
    Q_OBJECT

public:
    static constexpr int kRows = 8;

    explicit KsColorCodeDlg(QWidget* parent = nullptr);
    ~KsColorCodeDlg() override;

    // Loads the present list, runs over the anchor and stores the rows on
    // OK; true for OK.
    bool run(QWidget* anchor);

    // The first eight codes into the rows; the rows after them are
    // cleared with the darkest colour.
    void loadRows(const QList<KsColorCode>& codes);
    // The rows with a label, in order.
    QList<KsColorCode> rowCodes() const;

    const QList<QColor>& colors() const { return m_colors; }
    // Rows count from 0 here (row 1 of the dialog is 0).
    KsComboBox* colorBox(int row) const { return m_colorBoxes.value(row); }
    QLineEdit* labelEdit(int row) const { return m_labelEdits.value(row); }
    KsPushButton* presetButton() const { return m_presetButton; }

private slots:
    void presetBtnClicked();

private:
    void buildRows();
    // A colour that is not offered leaves the box at its current item.
    static void selectColor(KsComboBox* box, const QColor& color);

    QList<QColor> m_colors;
    QList<KsComboBox*> m_colorBoxes;
    QList<QLineEdit*> m_labelEdits;
    KsPushButton* m_presetButton = nullptr;
};
