#pragma once

#include "widgets/KsSmallDialog.h"

#include <QHash>
#include <QStringList>

class KsPushButton;
class QListWidget;

// "Reorder filters": the user moves filter names up and down, or back to
// the default order, and applies the result. The dialog knows the filters
// only by name and display text, and stores nothing.
class KsFilterSorter : public KsSmallDialog
{
    Q_OBJECT

public:
    explicit KsFilterSorter(QWidget* parent = nullptr);
    ~KsFilterSorter() override;

    // Runs the dialog centred over the anchor with the current order; the
    // names in the confirmed order, or an empty list when cancelled.
    QStringList chooseOrder(QWidget* anchor, const QStringList& currentOrder, const QStringList& defaultOrder,
                            const QHash<QString, QString>& names);

    QListWidget* listWidget() const { return m_list; }
    KsPushButton* moveUpButton() const { return m_up; }
    KsPushButton* moveDownButton() const { return m_down; }
    KsPushButton* resetButton() const { return m_reset; }
    // The names of the rows from top to bottom.
    QStringList order() const;

public slots:
    void moveUp();
    void moveDown();
    void setDefaultOrdering();
    void updateControls();

private:
    void fill(const QStringList& order);
    void moveCurrent(int delta);

    QHash<QString, QString> m_names;
    QListWidget* m_list;
    QStringList m_defaultOrder;
    KsPushButton* m_up;
    KsPushButton* m_down;
    KsPushButton* m_reset;
};
