#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QIcon>
#include <QPointer>

// A square button that draws an image and never takes the keyboard focus.
// It may show a second image and tool tip while checked, and may mirror an
// action: its images and tool tips (both states of a KsAction), checkable,
// checked and enabled state follow the action, and a click triggers it.
// Its visibility stays its own.
class KsIconButton : public QAbstractButton
{
    Q_OBJECT

public:
    // A size of -1 keeps the default size; any other makes the button that
    // square (in pixels as given; callers pass ksScaled values).
    KsIconButton(const QString& imagePath, int size, QWidget* parent = nullptr);
    // Checkable when the checked image path is set.
    KsIconButton(const QString& imagePath, const QString& checkedImagePath, int size, QWidget* parent = nullptr);
    KsIconButton(QAction* action, int size, QWidget* parent = nullptr);
    explicit KsIconButton(int size = -1, QWidget* parent = nullptr);
    ~KsIconButton() override;

    // An empty path shows no image.
    void setImagePath(const QString& path);
    void setCheckedImagePath(const QString& path);
    QString imagePath() const { return m_imagePath; }
    QString checkedImagePath() const { return m_checkedImagePath; }
    // The image shown in the current check state.
    QString currentImagePath() const;

    void setUncheckedToolTip(const QString& text);
    void setCheckedToolTip(const QString& text);

    // Mirrors the action, or nothing with null.
    void setAction(QAction* action);
    QAction* action() const { return m_action; }

    QSize sizeHint() const override;

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void init(int size);
    void showToolTip();
    void followAction();
    void triggerAction();

    QString m_imagePath;
    QString m_checkedImagePath;
    QIcon m_actionIcon;
    QString m_uncheckedToolTip;
    QString m_checkedToolTip;
    QPointer<QAction> m_action;
    QMetaObject::Connection m_actionChanged;
    QMetaObject::Connection m_actionToggled;
};
