#pragma once

#include "widgets/KsSmallDialog.h"

#include <QStringList>

#include <array>

class KsVPane;
class QCheckBox;
class QLabel;
class QListWidget;

// The confirmation shown before files are trashed, moved, copied or
// duplicated: the caller's message, seven group boxes and the list of every
// file the operation touches. Unchecking a group leaves its files out of
// the result and greys their rows. One dialog is kept per name for the
// whole run, so a group left out stays left out for the next operation of
// that kind. GUI thread only.
class KsFileListDlg : public KsSmallDialog
{
    Q_OBJECT

public:
    // The groups, in the order of their boxes.
    enum Group {
        RawFiles = 0,
        OtherImages,
        XmpSidecars,
        ThmSidecars,
        OtherSidecars,
        RenderedPreviews,
        ShadowXmp,
        GroupCount
    };

    // The dialog kept under the name; the first request of a name creates
    // it (no parent) and hands it to the clean-up registry.
    static KsFileListDlg* instance(const QString& name);

    // The group of a path: the first test of the group table that holds.
    // A ".tif" that has vanished counts as an ordinary TIFF.
    static Group groupOf(const QString& path);
    static bool isImageGroup(Group group) { return group == RawFiles || group == OtherImages; }
    // The row text: the file name, with "_Sorvane/" in front of the
    // subfolder files ".preview" and ".shadow_xmp".
    static QString shownName(const QString& path);

    ~KsFileListDlg() override;

    // QDialog's own run stays reachable beside the one below.
    using KsSmallDialog::exec;

    // Shows the files over the parent (the main window for none) and
    // returns those whose group stays checked, in the caller's order;
    // empty on Cancel.
    QStringList exec(QWidget* parent, const QString& message, const QStringList& files);

    const QString& name() const { return m_name; }
    const QStringList& allFiles() const { return m_allFiles; }
    const QStringList& chosenFiles() const { return m_chosenFiles; }
    QLabel* messageLabel() const { return m_messageLabel; }
    KsVPane* messagePane() const { return m_messagePane; }
    QCheckBox* groupBox(Group group) const { return m_boxes[size_t(group)]; }
    QListWidget* fileList() const { return m_fileList; }

public slots:
    void updateList();

private:
    explicit KsFileListDlg(const QString& name);
    void buildLayout();
    void enableGroups();

    QString m_name;
    QStringList m_allFiles;
    QStringList m_chosenFiles;
    QLabel* m_messageLabel = nullptr;
    KsVPane* m_messagePane = nullptr;
    std::array<QCheckBox*, GroupCount> m_boxes{};
    QListWidget* m_fileList = nullptr;
};
