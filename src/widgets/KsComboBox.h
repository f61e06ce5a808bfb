#pragma once

#include <QComboBox>

// The program's combo box: rows of the program's row height, at most 25
// visible at once. Disabled rows cannot be chosen, by mouse or by keys.
class KsComboBox : public QComboBox
{
    Q_OBJECT

public:
    // The text of the separator row.
    static const QString& separatorText();

    explicit KsComboBox(QWidget* parent = nullptr);
    ~KsComboBox() override;

    // Appends a row; an empty text appends the disabled separator row.
    void addItem(const QString& text, const QVariant& data = QVariant());
    void addItem(const QIcon& icon, const QString& text, const QVariant& data = QVariant());

    void setItemEnabled(int row, bool enabled);
    bool isItemEnabled(int row) const;

    // Whether a row from the start row on has the text.
    bool contains(const QString& text, bool caseSensitive = true, int startRow = 0) const;
    // The first such row, or -1 (also for a start row past the end).
    int findText(const QString& text, bool caseSensitive = true, int startRow = 0) const;

    // Editable combos get no completer.
    void setEditable(bool editable);

    // Gives the popup list the program's row delegate before it opens.
    void showPopup() override;

private:
    // Qt builds the popup list (a list view in its own frame) when the
    // delegate is set; a row of a control panel seldom opens its list, so
    // the delegate waits for the first opening.
    bool m_delegateSet = false;
};
