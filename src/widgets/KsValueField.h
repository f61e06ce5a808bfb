#pragma once

#include <QWidget>

class QLineEdit;
class QStyleOptionFrame;

// A one-line value field that makes its line edit on first use.
//
// A panel builds dozens of value fields at once and the user types into few
// of them, while a line edit is among the dearest widgets to make (its text
// control, its layout of the text, a dozen connections). Until it is needed
// the field draws itself as an unfocused line edit does: the style's line
// edit panel, and the text in the same place, scrolled so that its end
// shows. The line edit is made, as a child covering the whole field, when
// the field takes the focus (by the mouse, the keyboard or a call), when a
// drag enters it, or when lineEdit() is called; the field then forwards its
// focus to it, and the line edit's place in the tab order is the field's.
//
// The field has a line edit's size hints, size policy and focus policy, and
// style sheets style it with the line edit rules that name its class (the
// program's themes do). Its tool tip stays on the field, so it shows over
// the line edit too. For assistive tools it is an editable text whose value
// is the text.
class KsValueField : public QWidget
{
    Q_OBJECT

public:
    explicit KsValueField(const QString& text = QString(), QWidget* parent = nullptr);
    ~KsValueField() override;

    QString text() const;
    // Sets the text as the program's: the line edit, once made, emits no
    // signal for it.
    void setText(const QString& text);
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    // True once the user changed the text since it was last set.
    bool isModified() const;

    // The line edit, made on the first call.
    QLineEdit* lineEdit() const;
    bool hasLineEdit() const { return m_edit != nullptr; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The line edit's editingFinished: Return, or the focus left it.
    void editingFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;

private:
    void makeLineEdit(Qt::FocusReason reason);
    void initStyleOption(QStyleOptionFrame* option) const;
    QSize hintFor(int width, int height) const;
    void forward(QEvent* event);

    QString m_text;
    mutable QLineEdit* m_edit = nullptr;
    bool m_readOnly = false;
    bool m_forwarding = false;
};
